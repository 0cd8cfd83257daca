/*
 * Turns the command line into an Args record and a Command that says what to do with it.
 * parseArgs() reads the options before the flavour one by one through readOption(), then the
 * flavour, N and the directory, and last lets checkCombination() test the values against each
 * other, once all are known. The Command gives the kind of refusal, and out.problem its wording
 * where it has one. The other functions make the store's path, the notes about arguments the run
 * accepts but reads differently than they look, and the help text.
 */
#include "cli.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <limits>
#include <vector>

#include "output.h"
#include "text.h"
#include "worker_record.h"

namespace wrenmill {

std::string_view flavourName(Flavour f) { return f == Flavour::kDurable ? "durable" : "ram"; }

namespace {
// The blanks a count may start with: white space other than a line feed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

// Reads the number `s` begins with and stops at the first character that doesn't fit, so "12x" is
// 12. A text without digits and a value beyond int64_t both give 0, which the result alone can't
// tell from a real 0; plainCount() makes that distinction.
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
    // Asks before multiplying whether mag * 10 + d would pass the limit. For a positive number
    // ending in 8 the bound is (9223372036854775807 - 8) / 10 = 922337203685477579, so
    // 9223372036854775808 is refused, while a final 7 still fits. With a minus sign the limit is
    // one higher and the 8 passes.
    if (mag > (limit - d) / 10) return 0;
    mag = mag * 10 + d;
  }
  if (digits == 0) return 0;
  // The subtraction wraps in unsigned arithmetic, so a magnitude of 2^63 becomes the smallest
  // int64_t; negating it as a signed value would overflow.
  return neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
}

// Keeps the elements on a stack of views into `p` and joins what is left: "a//./b/../c" pushes a
// and b, drops b at the "..", pushes c and gives "a/c". The file system is never asked, so a
// symbolic link before a ".." is not followed.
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
      // Only a name above the kept ".." elements can be cancelled. With none left, a relative path
      // keeps the ".." and counts it in `up`, while a rooted path drops it: "/../a" gives "/a".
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
  // An empty dir must not get a slash, or the result would be "/bench.db" in the root directory.
  if (!joined.empty()) joined += '/';
  joined += "bench.db";
  std::string path = cleanPath(joined);
  // SQLite can take a name that begins with "file:" for a URI. The "./" makes it a plain path: dir
  // "file:x" gives "./file:x/bench.db". It is added after cleanPath(), which would remove it
  // again.
  if (path.starts_with("file:")) path.insert(0, "./");
  return path;
}

// Builds the nanoseconds from the digits in integers, without floating point, so "0.1" is exactly
// 100,000,000. `ns` is left alone when the form is wrong, but is already overwritten when the
// final range check fails, so use it only after true.
bool parseSeconds(std::string_view s, int64_t& ns) {
  size_t i = 0;
  int64_t whole = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    whole = whole * 10 + (s[i] - '0');
    // Checked at each digit, so a long run of digits ends here before `whole` can overflow.
    if (whole > kMaxSeconds) return false;
  }
  const size_t wholeDigits = i;
  int64_t frac = 0;
  size_t fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++fracDigits) {
      if (fracDigits == 9) return false;
      frac = frac * 10 + (s[i] - '0');
    }
  }
  // One side of the point may be empty, so "5." and ".5" both pass; "." alone and the empty text
  // have no digit and fail, as does anything after the number.
  if (i != s.size() || wholeDigits + fracDigits == 0) return false;
  // Scales the fraction to nine digits: ".25" has frac 25 from two digits, and seven more factors
  // of ten make it 250,000,000.
  for (size_t d = fracDigits; d < 9; ++d) frac *= 10;
  ns = whole * 1'000'000'000 + frac;
  // The limit itself passes, but not with a fraction above zero added, which the check on `whole`
  // alone would let through.
  return ns <= kMaxSeconds * 1'000'000'000;
}

namespace {

// A whole number from lo to hi, digits only.
bool parseWhole(std::string_view s, int64_t lo, int64_t hi, int64_t& out) {
  // At most 18 digits keep the value below 10^18, so the loop can't overflow int64_t. Leading
  // zeros count towards the 18. `out` is written only on success.
  if (s.empty() || s.size() > 18) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// Digits, a point and more than the 9 decimals of a nanosecond: seconds
// in form, but finer than the clock counts.
bool tooManyDecimals(std::string_view s) {
  // Counts the characters after the first point, then makes sure that everything else is a digit.
  // "1.0000000000", with ten decimals, is true although its value is whole; "1.00000000x0" is
  // false and is left to parseSeconds() to refuse.
  const size_t point = s.find('.');
  if (point == std::string_view::npos || s.size() - point - 1 <= 9) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (i != point && (s[i] < '0' || s[i] > '9')) return false;
  return true;
}

std::string quoted(std::string_view s) {
  std::string q(1, '"');
  q += escapeControls(s);
  q += '"';
  return q;
}

// The options of the data's shape that take a value: the keys asked for.
bool takesDataValue(std::string_view name) {
  return name == "--keys" || name == "--key-seed" || name == "--value-bytes";
}

// A whole number of 0 to 2^64 - 1, digits only.
bool parseSeed(std::string_view s, uint64_t& out) {
  // 2^64 - 1 has 20 digits, so a longer text is refused at once. The test before each step sorts
  // out those of 20 digits: 18446744073709551615 passes, but with a final 6 the bound is
  // 1844674407370955160, one less than the value so far, and it is refused.
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const auto d = uint64_t(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// Reads one option of the data's shape with its value into `out`; false
// with out.problem set.
bool readDataOption(std::string_view name, std::string_view value, Args& out) {
  std::string why;
  if (name == "--keys") {
    // Records that the option was there, whatever its value, because checkCombination() hands this
    // to mixKeyChoice() along with the keys.
    out.keysGiven = true;
    if (parseKeys(value, out.keys, why)) return true;
    out.problem = "--keys " + quoted(value) + ": " + why;
    return false;
  }
  if (name == "--value-bytes") {
    // Parsed into a local, so a refused value leaves out.valueBytes as it was.
    ValueBytes v;
    if (!parseValueBytes(value, payloadLimit(), v, why)) {
      out.problem = "--value-bytes " + quoted(value) + ": " + why;
      return false;
    }
    out.valueBytes = v;
    return true;
  }
  // Takes whatever name the tests above left over. takesDataValue() admits three names, so a name
  // added there needs its own branch before this one.
  if (!parseSeed(value, out.keys.seed)) {  // --key-seed
    out.problem = "--key-seed " + quoted(value) + ": not a whole number from 0 to " +
                  std::to_string(std::numeric_limits<uint64_t>::max());
    return false;
  }
  out.keySeedGiven = true;
  return true;
}

// Reads one option with its value into `out`; false with out.problem set,
// or with it empty for the usage line.
bool readOption(std::string_view name, std::string_view value, Args& out) {
  // The data's and the load's options go to readers of their own, each of which words its own
  // refusals. Those tests come first, because the end of this function takes any name still left
  // for --warmup.
  if (takesDataValue(name)) return readDataOption(name, value, out);
  if (isLoadOption(name)) return readLoadOption(name, value, out.load, out.problem);
  int64_t v = 0;
  if (name == "--readers" || name == "--writers") {
    if (!parseWhole(value, 0, kMaxWorkers, v)) {
      out.problem = std::string(name) + " " + quoted(value) + ": not a whole number from 0 to " +
                    std::to_string(kMaxWorkers);
      return false;
    }
    (name == "--readers" ? out.readers : out.writers) = int(v);
    return true;
  }
  if (name == "--batch") {
    if (!parseWhole(value, 1, kMaxBatch, v)) {
      out.problem = "--batch " + quoted(value) + ": not a whole number from 1 to " +
                    std::to_string(kMaxBatch);
      return false;
    }
    out.batch = int(v);
    return true;
  }
  // Asked before parseSeconds(), which would refuse a tenth decimal too, but under the general
  // message that doesn't mention the precision.
  if ((name == "--seconds" || name == "--warmup") && tooManyDecimals(value)) {
    out.problem = std::string(name) + " " + quoted(value) + ": at most 9 decimals";
    return false;
  }
  if (name == "--seconds") {
    // Zero is a valid number of seconds to parseSeconds() but not a window to measure, so it is
    // refused here; --warmup accepts it.
    if (!parseSeconds(value, out.measureNs) || out.measureNs == 0) {
      out.problem = "--seconds " + quoted(value) + ": not a number of seconds above 0 (at most " +
                    std::to_string(kMaxSeconds) + ")";
      return false;
    }
    return true;
  }
  if (!parseSeconds(value, out.warmupNs)) {  // --warmup
    out.problem = "--warmup " + quoted(value) + ": not a number of seconds, 0 or more (at most " +
                  std::to_string(kMaxSeconds) + ")";
    return false;
  }
  return true;
}

// The options that take a value.
bool takesValue(std::string_view name) {
  // Decides whether the next word belongs to an option: in parseArgs() before and after the
  // flavour, and in optionsFirst(). It compares the whole word, so "--readers=4" doesn't match and
  // claims no further word. A name added here needs a branch in readOption() as well.
  return name == "--readers" || name == "--writers" || name == "--seconds" || name == "--warmup" ||
         name == "--batch" || takesDataValue(name) || isLoadOption(name);
}

// An option without a value.
bool isFlag(std::string_view name) {
  return name == "--processes" || name == "--json" || name == "--stats" || name == "--cold";
}

// One of the options, alone or with "=value".
bool isOption(std::string_view arg) {
  if (arg == "-h") return true;
  // Without a "=" find() gives npos, and substr() then returns the whole word.
  const std::string_view name = arg.substr(0, arg.find('='));
  return takesValue(name) || isFlag(name) || name == "--help" || name == "--version" ||
         name == "--engine";
}

// A negative count in N's place: "-" and a digit, as parseCount reads it.
bool negativeCount(std::string_view arg) {
  // "-5" counts as a number, but "-" and "-x" don't and are refused as no option. parseArgs() asks
  // this only of the word right after the flavour, the place of N.
  return arg.size() > 1 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
}

// The refusal of a word that begins with "-" and is no option: its name,
// without a "=value".
std::string notAnOption(std::string_view arg) {
  return quoted(arg.substr(0, arg.find('='))) + " is not an option";
}

// `s` as one word of a shell command: as it is when plain, else quoted.
std::string shellWord(std::string_view s) {
  // An empty word is not plain: it becomes '' and so stays a word of its own in the command line.
  const bool plain = !s.empty() && s.find_first_not_of(
                                       "abcdefghijklmnopqrstuvwxyz"
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "0123456789_@%+=:,./-") == std::string_view::npos;
  if (plain) return std::string(s);
  std::string q = "'";
  // A single quote can't be escaped inside single quotes, so each one closes the quoting, adds \'
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The command line with the options after the flavour (argv[flavour + 1]
// on) moved before it, each with its value: "wrenmill --json ram 10000".
std::string optionsFirst(int argc, const char* const* argv, int flavour) {
  // Sorts the words into two lists and puts the flavour between them. "--stats ram 10000 --readers
  // 4" has the flavour at 2: --stats goes to `opts`, 10000 to `rest`, --readers and its 4 to
  // `opts`, and the result is "wrenmill --stats --readers 4 ram 10000".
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
    if (takesValue(arg) && i + 1 < argc) add(opts, argv[++i]);
  }
  std::string line = "wrenmill";
  line += opts;
  add(line, argv[flavour]);
  line += rest;
  return line;
}

// The options given together, and with the store and N: the first
// refusal, or "".
std::string checkCombination(const Args& a, const std::vector<std::string_view>& given) {
  // Looks an option up among the names given, because the values in Args can't show it: an option
  // given with its default value looks the same as one left out.
  auto has = [&](std::string_view name) {
    for (std::string_view g : given)
      if (g == name) return true;
    return false;
  };
  // A preset mix draws its own distribution, from the run's seed.
  if (a.keySeedGiven && mixKeyChoice(a.load.mix, a.keys, a.keysGiven).kind == KeyKind::kSequence)
    return "--key-seed needs --keys other than sequence, or a preset --mix: the key sequence has "
           "its "
           "fixed seeds";
  if (a.cold && a.flavour != Flavour::kDurable)
    return "--cold needs a durable store: an in-memory store has no file to drop from the OS cache";
  if (a.readers + a.writers > kMaxWorkers)
    return "--readers " + std::to_string(a.readers) + " and --writers " +
           std::to_string(a.writers) + ": at most " + std::to_string(kMaxWorkers) +
           " workers in all";
  // Comes after the bound on readers and writers, so their sum is already known to be within
  // kMaxWorkers.
  if (std::string load = checkLoad(a.load, a.readers, a.writers); !load.empty()) return load;
  // Without concurrent workers these options would have no effect, so one that was given is
  // refused instead of being dropped silently. Everything after this block can count on a
  // concurrent run.
  if (!a.concurrent()) {
    for (std::string_view name : {"--seconds", "--warmup", "--batch", "--processes", "--interval"})
      if (has(name)) return std::string(name) + " needs --readers or --writers above 0";
    return "";
  }
  if (has("--batch") && a.writers == 0) return "--batch needs --writers above 0";
  // An interval exactly as long as the window passes and makes a single interval.
  if (a.load.intervalNs > a.measureNs)
    return "--interval " + secondsText(a.load.intervalNs) + ": longer than --seconds " +
           secondsText(a.measureNs);
  // Bounds the memory for the interval records, which grows with workers times intervals. The
  // message rounds the need up and the limit down to whole MiB, so a need one byte above the limit
  // still shows as the larger number.
  if (const int64_t n = intervalCount(a.measureNs, a.load.intervalsOf(a.measureNs)),
      bytes = intervalBytes(a.readers + a.writers + a.load.clients, n);
      bytes > kMaxIntervalBytes)
    return std::to_string(n) + " intervals of " +
           std::to_string(a.readers + a.writers + a.load.clients) + " workers need " +
           std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB of records, above " +
           std::to_string(kMaxIntervalBytes >> 20) + " MiB: use a longer --interval";
  if (a.load.checkpointerNs > 0 && a.flavour != Flavour::kDurable)
    return "--checkpointer needs a durable store: an in-memory store has no log";
  if (a.load.longReaderNs > 0 && a.flavour != Flavour::kDurable)
    return "--long-reader needs a durable store: an in-memory store has no log to hold back";
  if (a.processes && a.flavour != Flavour::kDurable)
    return "--processes needs a durable store: an in-memory store lives in one process";
  if (a.writers > 0 && a.n <= 0)
    return "--writers needs N of at least 1: writers insert into the seed's last bucket";
  if (a.load.clients > 0 && a.load.mix[OpType::kInsert] > 0 && a.n <= 0)
    return "--clients with inserts need N of at least 1: they insert into the seed's last bucket";
  return "";
}

}  // namespace

// Fills `out` as it goes, so `out` is complete only when the result is kRun. Each refusal returns
// at once, which makes the first problem in the order of the words the one reported; the checks
// across options come last.
Command parseArgs(int argc, const char* const* argv, Args& out) {
  if (argc > 1) {
    const std::string_view first = argv[1];
    // As the first word these win over whatever follows, even words that would be refused.
    if (first == "--help" || first == "-h") return Command::kHelp;
    if (first == "--version") return Command::kVersion;
    if (first == "--engine") return Command::kEngine;
  }
  int i = 1;
  std::vector<std::string_view> given;  // option names, in order
  bool ended = false;                   // "--" ended the options
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with('-')) break;
    // Everything after "--" is positional. `ended` also turns off the search for late options
    // below, so "-- ram 10 -x" takes "-x" as the directory.
    if (arg == "--") {
      ++i;
      ended = true;
      break;
    }
    std::string_view name = arg.substr(0, arg.find('='));
    // "--batch=" has an inline value too, an empty one. It is then refused as a value and doesn't
    // take the next word in its place.
    const bool inlineValue = name.size() < arg.size();
    // Names are compared without their values, so "--batch=1 --batch 2" is a repeat. Without this
    // the later value would silently replace the earlier one.
    for (std::string_view g : given) {
      if (g == name) {
        out.problem = std::string(name) + " given twice";
        return Command::kBadValue;
      }
    }
    // Help is honoured anywhere among the options, but only when the loop gets there: a bad value
    // in front of it is reported instead.
    if (name == "--help" || name == "-h") return Command::kHelp;
    if (isFlag(name)) {
      if (inlineValue) return Command::kUsage;
      (name == "--json"    ? out.json
       : name == "--stats" ? out.stats
       : name == "--cold"  ? out.cold
                           : out.processes) = true;
    } else if (takesValue(name)) {
      std::string_view value;
      if (inlineValue) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < argc) {
        // The next word is the value whatever it looks like: "--readers --json" tries to read
        // "--json" as a number and refuses it.
        value = argv[++i];
      } else {
        return Command::kUsage;
      }
      if (!readOption(name, value, out)) return Command::kBadValue;
    } else if (name == "--version" || name == "--engine") {
      return Command::kUsage;  // options only when first, alone
    } else {
      out.problem = notAnOption(arg);
      return Command::kNotOption;
    }
    // The views point into argv, so they stay valid for checkCombination() at the end.
    given.push_back(name);
  }
  // At least the flavour and N must be left; the directory is optional.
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
    if (takesValue(arg)) ++j;  // its value, whatever it looks like
  }
  if (late) {
    out.problem = "options go before the flavour: " + optionsFirst(argc, argv, i);
    return Command::kLateOption;
  }
  out.flavourWord = argv[i];
  // Every word but "durable" selects the in-memory store. flavourWord keeps the word itself, so
  // that argNotes() can point out one that is neither flavour.
  out.flavour = out.flavourWord == "durable" ? Flavour::kDurable : Flavour::kMemory;
  out.countArg = i + 1;
  out.n = parseCount(argv[i + 1]);
  if (out.n < 0) return Command::kUsage;
  // Kept apart from `dir`, whose default "." would otherwise look like a directory the user had
  // named; argNotes() needs the difference.
  out.dirGiven = argc > i + 2;
  out.dir = out.dirGiven ? argv[i + 2] : ".";
  for (int j = i + 3; j < argc; ++j) out.extra.emplace_back(argv[j]);
  if (out.flavour == Flavour::kDurable && out.dir.find('?') != std::string::npos)
    return Command::kQuestionMark;
  out.problem = checkCombination(out, given);
  return out.problem.empty() ? Command::kRun : Command::kBadValue;
}

// Whether parseCount() took the whole of `s` at its face value. It walks the same form, blanks,
// sign and digits, but the text must end with the last digit: "007" and "-0" are plain, "12x" and
// "" are not. For 99999999999999999999 parseCount() gives 0 although the digits aren't zeros, so
// that isn't plain either.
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

// Returns finished lines for the caller to write and refuses nothing. Words from the command line
// pass through escapeControls(), so a line feed in one can't split its note.
std::vector<std::string> argNotes(const Args& a, std::string_view countArg) {
  std::vector<std::string> notes;
  if (a.flavourWord != "ram" && a.flavourWord != "durable")
    notes.push_back("wrenmill: note: \"" + escapeControls(a.flavourWord) +
                    "\" is not a store flavour (ram, durable); running in memory\n");
  if (!plainCount(countArg))
    notes.push_back("wrenmill: note: count \"" + escapeControls(countArg) + "\" read as " +
                    std::to_string(a.n) + "\n");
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
  // An empty result means no note, for a directory that can't be examined as much as for one on
  // another filesystem.
  if (::statfs(dir.c_str(), &fs) != 0) return {};
  const char* kind = fs.f_type == kTmpfsMagic   ? "tmpfs"
                     : fs.f_type == kRamfsMagic ? "ramfs"
                                                : nullptr;
  if (kind == nullptr) return {};
  return "wrenmill: note: " + escapeControls(dir) + " is on " + kind +
         ": a durable run there measures memory, not a disk\n";
}

// Joins the usage constants with one long literal. Defaults and limits stand in it as plain text,
// such as the 1024 workers, while the checks above use constants such as kMaxWorkers, so a change
// to an option, a default or a limit has to be made here by hand as well.
std::string helpText() {
  return std::string(kUsage) + "\n" + std::string(kOptionsUsage) + "\n" + std::string(kDataUsage) +
         "\n" + std::string(kLoadUsage) +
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
         "Concurrent run (options before the flavour): after the seed, R readers\n"
         "and W writers, each with its own connection, run together instead of\n"
         "the read, query and write workloads:\n"
         "  --readers R    point reads by key (0 to 1024 workers in all)\n"
         "  --writers W    the write workload's inserts and increments\n"
         "  --seconds S    the measured window (default 10; decimals allowed)\n"
         "  --warmup S     run first and not counted (default 1; 0 allowed)\n"
         "  --batch K      writer statements per BEGIN IMMEDIATE ... COMMIT\n"
         "                 (default 1: each statement its own transaction)\n"
         "  --processes    workers as forked processes (durable only)\n"
         "  --json         one JSON document on standard output instead of the\n"
         "                 lines, for either kind of run\n"
         "\n"
         "The data's shape (options before the flavour, for either kind of run):\n"
         "  --keys K       the keys of the read, query and write workloads and of\n"
         "                 every worker, over the seed's keys:\n"
         "                 sequence  the fixed key sequence (default)\n"
         "                 uniform   every key alike\n"
         "                 zipfian[:THETA]  rank r drawn in proportion to r^-THETA\n"
         "                           (default 0.99; above 0, at most 10), the ranks\n"
         "                           scattered over the keys\n"
         "                 latest    zipfian 0.99 over recency: the most recently\n"
         "                           inserted keys (a writer's own inserts first)\n"
         "                 hotspot[:FRACTION:SHARE]  SHARE of the operations to the\n"
         "                           first FRACTION of the keys (default 0.2:0.8)\n"
         "  --key-seed S   the draws' seed, 0 to 2^64-1 (default 1; not with the\n"
         "                 sequence): the same seed, the same work\n"
         "  --value-bytes B  every item gets a payload of B bytes (B1-B2: sizes\n"
         "                 uniform from B1 to B2) of incompressible bytes, in a\n"
         "                 column payload BLOB the schema has only then; the seed\n"
         "                 and the write workload's inserts write it, the reads\n"
         "                 and queries fetch it, the increments rewrite it\n"
         "  --cold         each workload after the seed starts with nothing of the\n"
         "                 store cached: synced, closed, its files' pages dropped\n"
         "                 from the OS cache, reopened (durable only)\n"
         "  --stats        after each workload's or role's line, its counters:\n"
         "                 stats <name> cache_hit H cache_miss M cache_write W\n"
         "                 cache_spill S cache_used_bytes U lookaside_used L\n"
         "                 lookaside_misses X fullscan_steps F sorts O vm_steps V\n"
         "                 cpu_user_s T cpu_sys_s T read_bytes R write_bytes W\n"
         "                 voluntary_switches V involuntary_switches I\n"
         "                 file_reads N file_read_bytes B (one line; the JSON\n"
         "                 document always has them)\n"
         "The load of a concurrent run (without these, each worker runs closed-loop):\n"
         "  --reader-rate R  reads per second for all readers together, each\n"
         "                   reader on its own schedule; latency counts from each\n"
         "                   read's intended start (response time), and apart from\n"
         "                   its actual start (service time)\n"
         "  --writer-rate W  writer statements per second, likewise (a transaction\n"
         "                   of --batch K is due every K statements)\n"
         "  --arrivals A     fixed (default: evenly spaced) or poisson (exponential\n"
         "                   gaps of the same mean)\n"
         "  --begin B        immediate (default) or deferred: how each writer\n"
         "                   transaction begins; given, a --batch of 1 is an\n"
         "                   explicit transaction too. Writers then report their\n"
         "                   lock wait, statements and commit apart, and the busy\n"
         "                   errors no retry could cure (busy_snapshot)\n"
         "  --clients C      a third role: C workers, each drawing its operations\n"
         "                   from --mix on its own connection, each type counted\n"
         "                   and timed apart\n"
         "  --mix M          a preset a to f (YCSB's core workloads: a read=50,\n"
         "                   update=50; b read=95,update=5; c read=100; d\n"
         "                   read=95,insert=5; e scan=95,insert=5; f read=50,rmw=50)\n"
         "                   or read=P,update=P,insert=P,scan=P,rmw=P adding up to\n"
         "                   100 (rmw: a read and an update in one transaction)\n"
         "  --scan-length L  items a scan reads from its key on (default 10); under\n"
         "                   --mix e each scan's length is drawn uniformly from 1\n"
         "                   to L (default 100, YCSB's maxscanlength)\n"
         "  --client-rate C  client operations per second, as --reader-rate\n"
         "  --long-reader S  one more connection holds a read transaction for S\n"
         "                   seconds at a time, one after another (durable, with\n"
         "                   writers or clients): the log's checkpoints cannot\n"
         "                   pass it, as wal_max_bytes shows\n"
         "  --checkpointer M:S  a checkpoint of mode M (passive, full, restart,\n"
         "                   truncate) every S seconds from one more connection,\n"
         "                   the automatic checkpoint off (durable, with writers\n"
         "                   or clients); the checkpoints line adds frames_copied\n"
         "                   and incomplete\n"
         "  --interval S     record each interval of S seconds of the window: every\n"
         "                   role's operations and percentiles, the log's size and\n"
         "                   the checkpoints (default 1 with a rate or --long-reader)\n"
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
