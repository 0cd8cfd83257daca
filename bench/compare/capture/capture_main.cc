// wrenmill-capture [--out DIR] [--redact] -- COMMAND [ARGS...]
//
// Runs COMMAND with libwrenmill_capture.so preloaded, so that its use of the
// system's shared SQLite library is recorded into DIR, then writes DIR's
// manifest from the files the command's processes left there
// (docs/reference.md#capture).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sha256.h"

namespace {

// Checks the command line, the command, the preload library and the output directory first, so
// most mistakes are reported before anything runs. It then forks, and the child passes the
// directory, clock base and optional key through the environment and executes the command with the
// library preloaded. A close-on-exec pipe tells the parent whether that execution worked. Once the
// command has ended, the parent parses and hashes the replay files and database copies it finds in
// the directory and writes their manifest. The files in the directory are the only results passed
// back, so the manifest must come after the wait.
constexpr std::string_view kUsage =
    "usage: wrenmill-capture [--out DIR] [--redact] -- COMMAND [ARGS...]\n";

// Writes one line to standard error in a single write.
void say(const std::string& line) {
  std::string l = "wrenmill-capture: " + line + "\n";
  ssize_t n = write(2, l.data(), l.size());
  (void)n;
}

// Control characters shown escaped, so that a message stays one line.
std::string shown(std::string_view s) {
  // Bytes from 0x80 up are passed through unchanged, so UTF-8 names stay readable; byte 0x1B
  // becomes the four characters \x1B.
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The strings in command point into main's argv and are not owned. After a successful parse the
// vector ends with a null pointer, so its size is one more than the number of words.
struct Options {
  std::string out;
  bool out_given = false;
  bool redact = false;
  std::vector<char*> command;
};

int usage() {
  ssize_t n = write(2, kUsage.data(), kUsage.size());
  (void)n;
  return 2;
}

// Returns no value when the program should stop at once, with status set to the exit code: 0 after
// --help, 2 for a usage error. Otherwise status is left alone.
std::optional<Options> parse(int argc, char** argv, int& status) {
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--redact") {
      o.redact = true;
    } else if (a == "--out" || a.starts_with("--out=")) {
      if (a == "--out") {
        if (i + 1 >= argc) {
          status = usage();
          return std::nullopt;
        }
        o.out = argv[++i];
      } else {
        // Skips the six characters of "--out=", so "--out=cap" gives "cap" and a bare "--out="
        // gives the empty name refused below.
        o.out = std::string(a.substr(6));
      }
      if (o.out.empty()) {
        say("--out needs a directory");
        status = 2;
        return std::nullopt;
      }
      o.out_given = true;
    } else if (a == "--help" || a == "-h") {
      ssize_t n = write(1, kUsage.data(), kUsage.size());
      (void)n;
      status = 0;
      return std::nullopt;
    } else if (a.starts_with("-")) {
      usage();
      // Cuts the argument at its first "=", so "--colour=red" is reported as "--colour" and the
      // value is not echoed.
      say("\"" + shown(a.substr(0, a.find('='))) + "\" is not an option");
      status = 2;
      return std::nullopt;
    } else {
      // Options stop at the first plain word, which leaves the command's own options to it: in
      // "--redact ls --out x" the command is "ls --out x" and no directory is set.
      break;  // the command, without "--"
    }
  }
  for (; i < argc; ++i) o.command.push_back(argv[i]);
  if (o.command.empty()) {
    status = usage();
    return std::nullopt;
  }
  // execvp needs a null pointer after the last argument. Code that walks the arguments must stop
  // one short of the size.
  o.command.push_back(nullptr);
  return o;
}

// The file execvp would run for `name`, or the errno it would fail with.
int find_command(const std::string& name, std::string& path) {
  // The directory test comes before access, because a directory with search permission also passes
  // X_OK.
  auto check = [](const std::string& p) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode) || access(p.c_str(), X_OK) != 0) return EACCES;
    return 0;
  };
  // A name with a slash is a path and is not looked up in PATH.
  if (name.find('/') != std::string::npos) {
    path = name;
    return check(name);
  }
  const char* env = std::getenv("PATH");
  std::string dirs = env ? env : "/bin:/usr/bin";
  int first = ENOENT;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = dirs.find(':', at);
    std::string d = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // An empty PATH entry means the current directory: "/bin::/usr/bin" tries "/bin/x", "./x",
    // then "/usr/bin/x".
    std::string p = (d.empty() ? "." : d) + "/" + name;
    int e = check(p);
    if (e == 0) {
      path = p;
      return 0;
    }
    // The search goes on after a file that may not be executed, but remembers it: if nothing later
    // matches, the caller reports "permission denied" rather than "not found". Directories of that
    // name are passed over.
    if (e == EACCES) first = EACCES;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return first;
}

// The preloaded library: beside this executable (the build tree), or in
// ../lib/wrenmill (an installation).
std::string find_library() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink does not terminate its result, so the length it returned is what bounds the string.
  std::string exe(buf, static_cast<std::size_t>(n));
  std::string dir = exe.substr(0, exe.rfind('/'));
  for (const std::string& p :
       {dir + "/libwrenmill_capture.so", dir + "/../lib/wrenmill/libwrenmill_capture.so"}) {
    if (access(p.c_str(), R_OK) == 0) {
      char real[4096];
      if (realpath(p.c_str(), real)) return real;
    }
  }
  return {};
}

// The name is in UTC and resolves to one second. It is relative, so the directory lands in the
// current one.
std::string default_out() {
  time_t t = time(nullptr);
  struct tm tm;
  gmtime_r(&t, &tm);
  char b[64];
  std::strftime(b, sizeof b, "capture-%Y%m%d-%H%M%S", &tm);
  return b;
}

bool dir_empty(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  // A directory that cannot be read counts as not empty, so main refuses it rather than mixing a
  // capture with unknown files.
  if (!d) return false;
  bool empty = true;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(d);
  return empty;
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir promises no order. Sorting gives the manifest's lists a fixed one; it compares text,
  // so "10-1.db" comes before "9-1.db".
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          // Bytes beyond ASCII as \u00XX: any argument or path survives,
          // whatever its encoding.
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// The replay format's %HH escapes undone.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two characters after the "%": "a%20b" becomes "a b", while a "%" with fewer
    // than two left is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// What one replay file says about its connection. The defaults stand for lines the file lacks, so
// a file cut short still gives a usable entry.
struct ConnSummary {
  std::string file;
  bool supported = true;
  long pid = 0;
  long parent = 0;
  std::string database;  // empty: in memory or temporary
  std::string copy_status;
  std::string copy;
  std::uint64_t prepared = 0;
  std::uint64_t executions = 0;
  std::uint64_t failed = 0;
  bool complete = false;
  std::string sha256;
};

// Splits at each single blank and keeps empty fields, so even an empty line yields one field and
// the caller may read f[0] without a check.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::size_t at = 0;
  while (at <= line.size()) {
    std::size_t sp = line.find(' ', at);
    if (sp == std::string::npos) sp = line.size();
    f.push_back(line.substr(at, sp - at));
    at = sp + 1;
  }
  return f;
}

ConnSummary summarise(const std::string& dir, const std::string& name) {
  ConnSummary c;
  c.file = name;
  std::string text = read_file(dir + "/" + name);
  // The hash covers the file's exact bytes, from the same read that is parsed below, so hash and
  // counts describe the same contents.
  c.sha256 = capture::sha256_hex(text);
  std::istringstream in(text);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {
      first = false;
      // An unknown header marks the file unsupported, but the remaining lines are still read for
      // whatever they can tell.
      if (line != "wrenmill-replay 1") c.supported = false;
      continue;
    }
    auto f = fields(line);
    const std::string& k = f[0];
    if (k == "unsupported") {
      c.supported = false;
    } else if (k == "process" && f.size() >= 4) {
      c.pid = std::atol(f[1].c_str());
      c.parent = std::atol(f[3].c_str());
    } else if (k == "open" && f.size() >= 6) {
      // A lone "-" stands for no file name and leaves the field empty, which the manifest writes
      // as null.
      if (f[5] != "-") c.database = unescape(f[5]);
    } else if (k == "copy" && f.size() >= 3) {
      // The status is "ok", "shared", "memory" or "failed". After a failure the name is "-" and
      // the words that follow give the reason, which is not kept here.
      c.copy_status = f[1];
      if (f[2] != "-") c.copy = unescape(f[2]);
    } else if (k == "prepare" && f.size() >= 2 && f[1] != "-") {
      ++c.prepared;
    } else if (k == "exec" && f.size() >= 7) {
      ++c.executions;
      // Field 6 is the result code, after the number, start, duration, engine time and rows. 0,
      // 100 and 101 are SQLite's OK, ROW and DONE; ROW remains when the program stopped reading
      // before the last row, which is no failure.
      int rc = std::atoi(f[6].c_str());
      if (rc != 0 && rc != 100 && rc != 101) ++c.failed;
    } else if (k == "end") {
      // The end line is written when a connection closes or its process exits normally, so a
      // process that was killed leaves its files incomplete.
      c.complete = true;
    }
  }
  return c;
}

// Writes DIR/manifest.json; returns the number of connections recorded.
int write_manifest(const std::string& dir, const std::string& program,
                   const std::vector<char*>& command, bool redact, const std::string& started,
                   int exit_status, std::string& error) {
  std::vector<ConnSummary> conns;
  std::vector<std::string> hashed;  // "<sha256>  <name>\n", name order
  std::string copies;
  for (const std::string& n : list_dir(dir)) {
    if (n.ends_with(".replay")) {
      conns.push_back(summarise(dir, n));
      hashed.push_back(conns.back().sha256 + "  " + n + "\n");
    } else if (n.ends_with(".db")) {
      std::string h = capture::sha256_hex(read_file(dir + "/" + n));
      hashed.push_back(h + "  " + n + "\n");
      if (!copies.empty()) copies += ", ";
      copies += "{\"file\": ";
      append_json_string(copies, n);
      copies += ", \"sha256\": \"" + h + "\"}";
    }
  }
  // Without a replay file no manifest is written, and the zero lets main tell an empty capture
  // from a failed write.
  if (conns.empty()) return 0;
  // Skips the 64 hex digits and two blanks at the start of each line, so that the order follows
  // the names and not the hashes.
  std::sort(hashed.begin(), hashed.end(),
            [](const std::string& a, const std::string& b) { return a.substr(66) < b.substr(66); });
  std::string all;
  for (const auto& h : hashed) all += h;
  std::vector<long> pids;
  std::uint64_t prepared = 0, executions = 0;
  std::string o = "{\n  \"format\": \"wrenmill-capture\",\n  \"version\": 1,\n  \"program\": ";
  append_json_string(o, program);
  o += ",\n  \"arguments\": [";
  // Starts after the program's name and stops before the closing null: for {"ls", "-l", null} only
  // "-l" is written.
  for (std::size_t i = 1; i + 1 < command.size(); ++i) {
    if (i > 1) o += ", ";
    append_json_string(o, command[i]);
  }
  o += "],\n  \"started\": \"" + started + "\",\n  \"redacted\": ";
  o += redact ? "true" : "false";
  o += ",\n  \"exit_status\": " + std::to_string(exit_status) + ",\n  \"connections\": [";
  for (std::size_t i = 0; i < conns.size(); ++i) {
    const ConnSummary& c = conns[i];
    // Several connections can share a process, so pids 10, 10 and 12 give the list 10, 12.
    if (std::find(pids.begin(), pids.end(), c.pid) == pids.end()) pids.push_back(c.pid);
    prepared += c.prepared;
    executions += c.executions;
    o += i ? ",\n    " : "\n    ";
    o += "{\"file\": ";
    append_json_string(o, c.file);
    o += ", \"supported\": ";
    o += c.supported ? "true" : "false";
    o += ", \"pid\": " + std::to_string(c.pid) + ", \"parent\": " + std::to_string(c.parent) +
         ", \"database\": ";
    if (c.database.empty()) {
      o += "null";
    } else {
      append_json_string(o, c.database);
    }
    o += ", \"copy\": ";
    if (c.copy.empty()) {
      o += "null";
    } else {
      append_json_string(o, c.copy);
    }
    o += ", \"copy_status\": ";
    // A file without a copy line, such as one for an unsupported open, gets "none".
    append_json_string(o, c.copy_status.empty() ? "none" : c.copy_status);
    o += ", \"prepared\": " + std::to_string(c.prepared) +
         ", \"executions\": " + std::to_string(c.executions) +
         ", \"failed\": " + std::to_string(c.failed) + ", \"complete\": ";
    o += c.complete ? "true" : "false";
    o += ", \"sha256\": \"" + c.sha256 + "\"}";
  }
  std::sort(pids.begin(), pids.end());
  o += "\n  ],\n  \"copies\": [" + copies + "],\n  \"processes\": [";
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (i) o += ", ";
    o += std::to_string(pids[i]);
  }
  o += "],\n  \"prepared\": " + std::to_string(prepared) +
       ",\n  \"executions\": " + std::to_string(executions) + ",\n  \"workload_sha256\": \"" +
       capture::sha256_hex(all) + "\"\n}\n";
  // Written under another name and renamed into place, so that a reader finds either the whole
  // manifest or none.
  std::string tmp = dir + "/manifest.json.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << o;
    // Buffered output can fail as late as this flush, so it must come before the test of the
    // stream.
    out.flush();
    if (!out) {
      error = "cannot write " + dir + "/manifest.json";
      return static_cast<int>(conns.size());
    }
  }
  if (std::rename(tmp.c_str(), (dir + "/manifest.json").c_str()) != 0) {
    error = "cannot write " + dir + "/manifest.json: " + std::strerror(errno);
  }
  return static_cast<int>(conns.size());
}

std::string random_key() {
  unsigned char k[32];
  std::size_t got = 0;
  while (got < sizeof k) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, hence the loop.
    // On failure errno is left for main's message.
    ssize_t n = getrandom(k + got, sizeof k - got, 0);
    if (n <= 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  return capture::to_hex(k, sizeof k);
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  auto opts = parse(argc, argv, status);
  if (!opts) return status;
  std::string program = opts->command[0];
  std::string resolved;
  if (int e = find_command(program, resolved); e != 0) {
    say("cannot run \"" + shown(program) + "\": " + std::strerror(e));
    return 2;
  }
  std::string lib = find_library();
  if (lib.empty()) {
    say("libwrenmill_capture.so is neither beside wrenmill-capture nor in ../lib/wrenmill");
    return 1;
  }
  std::string dir = opts->out_given ? opts->out : default_out();
  bool created = false;
  struct stat st;
  // lstat does not follow links, so a symbolic link is refused even when it leads to a directory.
  if (lstat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      say(shown(dir) + " exists and is not a directory");
      return 2;
    }
    if (!dir_empty(dir)) {
      say(shown(dir) + " exists and is not empty: a capture needs a new or empty directory");
      return 2;
    }
  } else if (mkdir(dir.c_str(), 0755) != 0) {
    say("cannot create " + shown(dir) + ": " + std::strerror(errno));
    return 2;
  } else {
    created = true;
  }
  char abs[4096];
  // The command's processes may change their working directory, so they are given an absolute
  // path.
  if (!realpath(dir.c_str(), abs)) {
    say("cannot resolve " + shown(dir) + ": " + std::strerror(errno));
    // Here and below, only a directory this run made is removed, and rmdir refuses one that holds
    // files, so no record can be lost.
    if (created) rmdir(dir.c_str());
    return 2;
  }
  std::string key;
  if (opts->redact) {
    key = random_key();
    if (key.empty()) {
      say("cannot draw a redaction key: " + std::string(std::strerror(errno)));
      if (created) rmdir(dir.c_str());
      return 1;
    }
  }
  time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  char started[32];
  std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%SZ", &tm);

  // This library goes first, so its SQLite entry points are found before those of a library the
  // user already preloads.
  std::string preload = lib;
  if (const char* old = std::getenv("LD_PRELOAD"); old && *old) preload += std::string(":") + old;
  timespec t0;
  // One base for every process of the command, so that their recorded offsets lie on a common time
  // line. Five seconds and 7 ns is passed as 5000000007.
  clock_gettime(CLOCK_MONOTONIC, &t0);
  std::string t0s = std::to_string(std::int64_t{t0.tv_sec} * 1000000000 + t0.tv_nsec);

  // Interrupts from the terminal reach the command; this process waits for
  // it and still writes the manifest.
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  int pipefd[2];
  // Close-on-exec makes the pipe a signal: a successful exec closes the child's end and the parent
  // reads end of file; a failed one sends errno.
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    say(std::string("cannot start the command: ") + std::strerror(errno));
    if (created) rmdir(dir.c_str());
    return 1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    say(std::string("cannot start the command: ") + std::strerror(errno));
    if (created) rmdir(dir.c_str());
    return 1;
  }
  if (pid == 0) {
    // Ignored signals stay ignored across exec, so without this the command could not be
    // interrupted from the terminal.
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    close(pipefd[0]);
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("WRENMILL_CAPTURE_DIR", abs, 1);
    setenv("WRENMILL_CAPTURE_T0", t0s.c_str(), 1);
    if (!key.empty()) {
      setenv("WRENMILL_CAPTURE_KEY", key.c_str(), 1);
    } else {
      // A key inherited from the environment would redact the records while the manifest says they
      // are not.
      unsetenv("WRENMILL_CAPTURE_KEY");
    }
    execvp(opts->command[0], opts->command.data());
    int e = errno;
    ssize_t n = write(pipefd[1], &e, sizeof e);
    (void)n;
    // Leaves without the exit handlers and stream flushing that belong to the parent.
    _exit(127);
  }
  // The parent's own copy of the write end must go first, or the read below would never see end of
  // file.
  close(pipefd[1]);
  int exec_errno = 0;
  ssize_t got;
  do {
    got = read(pipefd[0], &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  close(pipefd[0]);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof exec_errno)) {
    say("cannot run \"" + shown(program) + "\": " + std::strerror(exec_errno));
    if (created) rmdir(dir.c_str());
    return 2;
  }
  // Follows the shell's convention: exit 3 stays 3, and death by signal 15 gives 143.
  int code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);

  std::string error;
  int conns = write_manifest(abs, resolved, opts->command, opts->redact, started, code, error);
  if (conns == 0) {
    // Nothing recorded: the directory holds nothing of ours (a copy is made
    // only at an open), so one this run created goes again.
    if (created) rmdir(dir.c_str());
    say(shown(program) + " opened no SQLite connection: nothing captured");
    // The command's own failure takes precedence; 3 is used only when it succeeded but nothing was
    // recorded.
    return code == 0 ? 3 : code;
  }
  if (!error.empty()) {
    say(error);
    return code == 0 ? 1 : code;
  }
  if (!opts->out_given) {
    // The directory's name was chosen here: say where the capture went.
    say(std::to_string(conns) + (conns == 1 ? " connection" : " connections") + " captured in " +
        shown(dir));
  }
  return code;
}
