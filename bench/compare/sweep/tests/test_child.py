"""Running a child: it dies with the sweep."""

import os
import signal
import sys
import unittest

import common  # noqa: F401
from wrenmill_sweep import child


class Children(unittest.TestCase):
    def test_every_child_dies_with_the_sweep(self):
        """Each child (wrenmill, valgrind, gnuplot) has SIGKILL as its
        parent-death signal, pinned or not."""
        code = ("import ctypes; c = ctypes.c_int(); "
                "ctypes.CDLL(None).prctl(2, ctypes.byref(c), 0, 0, 0); print(c.value)")
        for cpu in (None, sorted(os.sched_getaffinity(0))[0]):
            with self.subTest(cpu=cpu):
                out = child.run_child([sys.executable, "-c", code], cpu=cpu)
                self.assertEqual((out.status, out.out), (0, "%d\n" % signal.SIGKILL), out.err)


if __name__ == "__main__":
    unittest.main()
