"""What the sweep records of the machine it runs on, for the context of
its results."""

import os
import platform

MEMORY_FILESYSTEMS = {"tmpfs", "ramfs"}


def filesystem_type(path):
    """Type of the filesystem holding path, from the mount table."""
    return mount_of(path)[0]


def mount_of(path):
    """(type, device) of the filesystem holding path, from the mount table;
    "unknown" for each when it cannot be read."""
    path = os.path.realpath(path)
    best, kind, device = "", "unknown", "unknown"
    try:
        with open("/proc/self/mounts") as f:
            for line in f:
                fields = line.split()
                if len(fields) < 3:
                    continue
                mount = fields[1].replace("\\040", " ")
                inside = path == mount or path.startswith(mount.rstrip("/") + "/")
                if inside and len(mount) >= len(best):
                    best, kind, device = mount, fields[2], fields[0].replace("\\040", " ")
    except OSError:
        pass
    return kind, device


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def kernel():
    return platform.system() + " " + platform.release()


GOVERNOR = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor"


def governor(path=GOVERNOR):
    """The CPU frequency governor ("performance", "schedutil", ...), or None
    where the machine does not show one (a virtual machine often does not)."""
    try:
        with open(path) as f:
            return f.read().strip() or None
    except OSError:
        return None


def testbed(store_dir):
    """What the figures of a sweep depend on beyond the builds: the CPU
    model and count, the kernel, the file system of the stores' directory
    and its device, and the CPU governor where readable (None otherwise)."""
    kind, device = mount_of(store_dir)
    return {"cpu": cpu_model(), "cores": os.cpu_count(), "kernel": kernel(),
            "filesystem": kind, "device": device, "governor": governor()}


TESTBED_KEYS = ("cpu", "cores", "kernel", "filesystem", "device", "governor")


def testbed_differences(a, b):
    """Lines saying how two results' testbeds differ ("cpu: X against Y"),
    from their contexts' "testbed" (a results file from before it has none:
    its cpu, cores and kernel are read from the context itself)."""
    def of(context):
        got = dict(context.get("testbed") or {})
        for key in ("cpu", "cores", "kernel", "filesystem"):
            got.setdefault(key, context.get(key))
        return got
    ta, tb = of(a), of(b)
    return ["%s: %s against %s" % (k, ta.get(k), tb.get(k)) for k in TESTBED_KEYS
            if k in ta and k in tb and ta.get(k) != tb.get(k)]
