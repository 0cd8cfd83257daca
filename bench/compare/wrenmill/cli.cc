#include "cli.h"

#include <sys/vfs.h>

#include <limits>
#include <vector>

#include "output.h"

namespace wrenmill {

namespace {
// The blanks a count may start with: white space other than a line feed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

int64_t parseCount(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // Accumulate the magnitude unsigned so that -2^63 is reachable and no
  // signed arithmetic can overflow.
  const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (neg ? 1 : 0);
  uint64_t mag = 0;
  size_t digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    uint64_t d = uint64_t(s[i] - '0');
    if (mag > (limit - d) / 10) return 0;
    mag = mag * 10 + d;
  }
  if (digits == 0) return 0;
  return neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
}

std::string cleanPath(std::string_view p) {
  const bool rooted = !p.empty() && p[0] == '/';
  std::vector<std::string_view> out;
  size_t up = 0;  // leading ".." elements kept in `out`
  while (!p.empty()) {
    size_t slash = p.find('/');
    std::string_view e = p.substr(0, slash);
    p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (out.size() > up) {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(e);
        ++up;
      }
      continue;
    }
    out.push_back(e);
  }
  std::string s = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) s += '/';
    s += out[i];
  }
  return s.empty() ? "." : s;
}

std::string storePath(std::string_view dir) {
  std::string joined(dir);
  if (!joined.empty()) joined += '/';
  joined += "bench.db";
  std::string path = cleanPath(joined);
  if (path.starts_with("file:")) path.insert(0, "./");
  return path;
}

Command parseArgs(int argc, const char* const* argv, Args& out) {
  if (argc > 1) {
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") return Command::kHelp;
    if (first == "--version") return Command::kVersion;
    if (first == "--engine") return Command::kEngine;
  }
  if (argc < 3) return Command::kUsage;
  out.flavour = argv[1];
  out.n = parseCount(argv[2]);
  if (out.n < 0) return Command::kUsage;
  out.durable = out.flavour == "durable";
  out.dir = argc > 3 ? argv[3] : ".";
  if (out.durable && out.dir.find('?') != std::string::npos) return Command::kQuestionMark;
  return Command::kRun;
}

bool plainCount(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t first = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == first || i != s.size()) return false;
  // A value beyond int64 reads as 0; only a string of zeros really is 0.
  return parseCount(s) != 0 || s.find_first_not_of("0", first) == std::string_view::npos;
}

std::vector<std::string> argNotes(const Args& a, std::string_view countArg) {
  std::vector<std::string> notes;
  if (a.flavour != "ram" && a.flavour != "durable")
    notes.push_back("wrenmill: note: \"" + escapeControls(a.flavour) +
                    "\" is not a store flavour (ram, durable); running in memory\n");
  if (!plainCount(countArg))
    notes.push_back("wrenmill: note: count \"" + escapeControls(countArg) + "\" read as " +
                    std::to_string(a.n) + "\n");
  return notes;
}

std::string filesystemNote(const std::string& dir) {
  constexpr long kTmpfsMagic = 0x01021994;
  constexpr long kRamfsMagic = 0x858458f6;
  struct statfs fs;
  if (::statfs(dir.c_str(), &fs) != 0) return {};
  const char* kind = fs.f_type == kTmpfsMagic ? "tmpfs" : fs.f_type == kRamfsMagic ? "ramfs" : nullptr;
  if (kind == nullptr) return {};
  return "wrenmill: note: " + escapeControls(dir) + " is on " + kind +
         ": a durable run there measures memory, not a disk\n";
}

std::string helpText() {
  return std::string(kUsage) +
         "\n"
         "       wrenmill --version | --engine | --help\n"
         "\n"
         "Times four SQLite workloads, each statement its own transaction:\n"
         "  seed   N item inserts in buckets of 100\n"
         "  read   N/2 point lookups by key\n"
         "  query  N/10 lookups of every value sharing a key\n"
         "  write  N/2 writes, alternately an insert and an increment\n"
         "\n"
         "  ram      an in-memory database\n"
         "  durable  the file bench.db in dir (default .), write-ahead log,\n"
         "           synchronous=FULL; dir must be fresh for each run\n"
         "  N        operation count, a decimal integer\n"
         "\n"
         "Environment:\n"
         "  WRENMILL_SETTINGS  a durable store's settings in place of\n"
         "                     _journal_mode=WAL&_synchronous=FULL; also _locking_mode,\n"
         "                     _cache_size, _page_size, _mmap_size, _wal_autocheckpoint.\n"
         "                     An in-memory run ignores it.\n"
         "  WRENMILL_SAMPLES   a file to receive every latency sample as CSV\n"
         "                     (phase,op,ns), written after each workload's line\n"
         "\n"
         "A flavour other than ram or durable, a count that is not a plain integer,\n"
         "and a durable dir on a memory filesystem each draw a note on standard\n"
         "error; the run goes on.\n"
         "\n"
         "Output, one line per workload as it ends:\n"
         "  <workload> <operations> <ops per second> <p50 us> <p99 us>\n"
         "and after the query line, \"query rows <rows fetched>\".\n"
         "--engine prints the SQLite linked in: version, source id, compile options.\n"
         "Exit status: 0 done, 1 failure (one line on standard error), 2 usage.\n";
}

}  // namespace wrenmill
