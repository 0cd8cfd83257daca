#include "args/cli.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <limits>
#include <vector>

#include "base/text.h"
#include "shape/mix.h"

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

namespace {

// The entry of the option `arg` names, alone or with "=value"; nullptr
// when it names none.
const Option* optionOf(std::string_view arg) { return findOption(arg.substr(0, arg.find('='))); }

// An option whose value is the next word: one that takes a value, given
// without "=value".
bool takesNextWord(std::string_view arg) {
  const Option* o = findOption(arg);
  return o != nullptr && o->takesValue();
}

// One of the options, alone or with "=value".
bool isOption(std::string_view arg) { return arg == "-h" || optionOf(arg) != nullptr; }

// A negative count in N's place: "-" and a digit, as parseCount reads it.
bool negativeCount(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
}

// The refusal of a word that begins with "-" and is no option: its name,
// without a "=value".
std::string notAnOption(std::string_view arg) {
  return quoted(arg.substr(0, arg.find('='))) + " is not an option";
}

// `s` as one word of a shell command: as it is when plain, else quoted.
std::string shellWord(std::string_view s) {
  const bool plain = !s.empty() && s.find_first_not_of(
                                       "abcdefghijklmnopqrstuvwxyz"
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789_@%+=:,./-") == std::string_view::npos;
  if (plain) return std::string(s);
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The command line with the options after the flavour (argv[flavour + 1]
// on) moved before it, each with its value: "wrenmill --json ram 10000".
std::string optionsFirst(int argc, const char* const* argv, int flavour) {
  std::string opts, rest;
  auto add = [](std::string& to, std::string_view word) {
    to += ' ';
    to += shellWord(word);
  };
  for (int i = 1; i < flavour; ++i) add(opts, argv[i]);
  for (int i = flavour + 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!isOption(arg)) {
      add(rest, arg);
      continue;
    }
    add(opts, arg);
    if (takesNextWord(arg) && i + 1 < argc) add(opts, argv[++i]);
  }
  std::string line = "wrenmill";
  line += opts;
  add(line, argv[flavour]);
  line += rest;
  return line;
}

}  // namespace

Command parseArgs(int argc, const char* const* argv, Args& out) {
  if (argc > 1) {
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") return Command::kHelp;
    if (first == "--version") return Command::kVersion;
    if (first == "--engine") return Command::kEngine;
  }
  int i = 1;
  bool ended = false;  // "--" ended the options
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with('-')) break;
    if (arg == "--") {
      ++i;
      ended = true;
      break;
    }
    const std::string_view name = arg.substr(0, arg.find('='));
    const bool inlineValue = name.size() < arg.size();
    if (name == "-h") return Command::kHelp;
    const Option* o = findOption(name);
    if (o == nullptr) {
      out.problem = notAnOption(arg);
      return Command::kNotOption;
    }
    if (out.given.has(*o) && !o->repeatable) {
      out.problem = std::string(name) + " given twice";
      return Command::kBadValue;
    }
    if (o->kind == ValueKind::kCommand) {
      if (name == "--help") return Command::kHelp;
      return Command::kUsage;  // --version and --engine only when first, alone
    }
    if (o->kind == ValueKind::kFlag) {
      if (inlineValue) return Command::kUsage;
      o->flag(out.config) = true;
    } else {
      std::string_view value;
      if (inlineValue) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return Command::kUsage;
      }
      if (!readOptionValue(*o, value, out.config, out.problem)) return Command::kBadValue;
    }
    out.given.add(*o);
  }
  if (argc - i < 2) return Command::kUsage;
  // A word beginning with "-" after the flavour would be read as N or dir,
  // or not at all: one that is no option is named (before any hint, which
  // would hold it), one of the options draws the command line that puts it
  // first. A negative N stays a count, refused below.
  bool late = false;
  for (int j = i + 1; j < argc && !ended; ++j) {
    const std::string_view arg = argv[j];
    if (!arg.starts_with('-') || (j == i + 1 && negativeCount(arg))) continue;
    if (!isOption(arg)) {
      out.problem = notAnOption(arg);
      return Command::kNotOption;
    }
    late = true;
    if (takesNextWord(arg)) ++j;  // its value, whatever it looks like
  }
  if (late) {
    out.problem = "options go before the flavour: " + optionsFirst(argc, argv, i);
    return Command::kLateOption;
  }
  out.flavourWord = argv[i];
  RunConfig& c = out.config;
  c.flavour = out.flavourWord == "durable" ? Flavour::kDurable : Flavour::kMemory;
  out.countArg = i + 1;
  c.n = parseCount(argv[i + 1]);
  if (c.n < 0) return Command::kUsage;
  out.dirGiven = argc > i + 2;
  out.dir = out.dirGiven ? argv[i + 2] : ".";
  for (int j = i + 3; j < argc; ++j) out.extra.emplace_back(argv[j]);
  if (c.flavour == Flavour::kDurable && out.dir.find('?') != std::string::npos)
    return Command::kQuestionMark;
  out.problem = checkOptions(c, out.given);
  if (!out.problem.empty()) return Command::kBadValue;
  // What follows from the options together: a preset mix's own keys, its
  // scans' length unless given, and no concurrent options for a run
  // without workers.
  ConcurrentOptions& o = *c.concurrent;
  o.clientKeys = mixKeyChoice(o.load.mix, c.keys, out.given.has("--keys"));
  if (!out.given.has("--scan-length"))
    o.load.scanLength = drawsScanLength(o.load.mix) ? kPresetScanLength : kScanLength;
  if (o.workers() == 0) c.concurrent.reset();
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
  if (a.flavourWord != "ram" && a.flavourWord != "durable")
    notes.push_back("wrenmill: note: \"" + escapeControls(a.flavourWord) +
                    "\" is not a store flavour (ram, durable); running in memory\n");
  if (!plainCount(countArg))
    notes.push_back("wrenmill: note: count \"" + escapeControls(countArg) + "\" read as " +
                    std::to_string(a.config.n) + "\n");
  // A ram run uses no dir; one that names a directory is taken as given
  // for either flavour. (Another flavour's note says it runs in memory.)
  struct stat st;
  if (a.flavourWord == "ram" && a.dirGiven &&
      !(::stat(a.dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
    notes.push_back("wrenmill: note: \"" + escapeControls(a.dir) +
                    "\" ignored: an in-memory run has no directory\n");
  for (const std::string& e : a.extra)
    notes.push_back("wrenmill: note: \"" + escapeControls(e) +
                    "\" ignored: nothing after the directory is read\n");
  return notes;
}

std::string filesystemNote(const std::string& dir) {
  constexpr long kTmpfsMagic = 0x01021994;
  constexpr long kRamfsMagic = 0x858458f6;
  struct statfs fs;
  if (::statfs(dir.c_str(), &fs) != 0) return {};
  const char* kind = fs.f_type == kTmpfsMagic   ? "tmpfs"
                     : fs.f_type == kRamfsMagic ? "ramfs"
                                                : nullptr;
  if (kind == nullptr) return {};
  return "wrenmill: note: " + escapeControls(dir) + " is on " + kind +
         ": a durable run there measures memory, not a disk\n";
}

std::string helpText() {
  return std::string(kUsage) + "\n" + optionsUsage() +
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
         "  N        operation count, a decimal integer\n" +
         optionsHelp(kChoiceHelp) + optionsHelp(kConcurrentHelp) + optionsHelp(kDataHelp) +
         optionsHelp(kLoadHelp) + optionsHelp(kScriptHelp) +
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
         "a durable dir on a memory filesystem and arguments after dir each draw a\n"
         "note on standard error; the run goes on. Options after the flavour are\n"
         "refused. Until \"--\", every word beginning with \"-\" but a negative N is\n"
         "read as an option wherever it stands: one that is none is refused (a\n"
         "directory named -x is given as ./-x).\n"
         "\n"
         "Output, one line per workload as it ends:\n"
         "  <workload> <operations> <ops per second> <p50 us> <p99 us>\n"
         "and after the query line, \"query rows <rows fetched>\".\n"
         "A concurrent run prints the seed line, then a line per role with workers:\n"
         "  reader <reads> <reads/s> <p50 us> <p99 us> workers R busy_waits B busy_failures F\n"
         "  writer <statements> <statements/s> <p50 us> <p99 us> workers W batch K\n"
         "         transactions T rows_inserted I busy_waits B busy_failures F\n"
         "(writer percentiles per transaction, - for a role that completed none in\n"
         "the window; one line each), and in a durable write-ahead-log run\n"
         "\"checkpoints <count> total_us X max_us Y wal_max_bytes Z\".\n"
         "--engine prints the SQLite linked in: version, source id, compile options.\n"
         "Exit status: 0 done, 1 failure (one line on standard error), 2 usage or a\n"
         "refused option (one line).\n";
}

}  // namespace wrenmill
