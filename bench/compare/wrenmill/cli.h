// The command line: "wrenmill [options] <ram|durable> <N> [dir]", read
// into Args; every option's value is checked here, before anything is
// created.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys.h"
#include "load_options.h"
#include "payload.h"

namespace wrenmill {

inline constexpr std::string_view kUsage = "usage: wrenmill <ram|durable> <N> [dir]";
// The second usage line: the options of a concurrent run and --json.
inline constexpr std::string_view kOptionsUsage =
    "       wrenmill [--readers R] [--writers W] [--seconds S] [--warmup S] [--batch K] "
    "[--processes] [--json] <ram|durable> <N> [dir]";
// The third: the options of the data's shape, which go with either kind of run.
inline constexpr std::string_view kDataUsage =
    "       wrenmill [--keys K] [--key-seed S] [--value-bytes B[-B2]] [--cold] [--stats] [options] "
    "<ram|durable> <N> "
    "[dir]";
// The third: the options that shape the load of a concurrent run.
inline constexpr std::string_view kLoadUsage =
    "       wrenmill ... [--reader-rate R] [--writer-rate W] [--arrivals fixed|poisson] "
    "[--begin deferred|immediate]\n"
    "       wrenmill ... [--clients C --mix M [--scan-length L] [--client-rate C]]\n"
    "       wrenmill ... [--long-reader S] [--checkpointer MODE:SECONDS] [--interval S] "
    "<ram|durable> "
    "<N> [dir]";

// Reads a decimal count: leading white space other than a line feed, one
// optional sign, then digits; the rest is ignored. No digit, or a value
// outside int64, reads as 0.
int64_t parseCount(std::string_view s);

// Cleans a slash-separated path lexically: repeated separators collapse,
// "." elements go, "name/.." pairs cancel, ".." right after a leading "/"
// goes, leading ".." of a relative path stays. "" cleans to ".".
std::string cleanPath(std::string_view p);

// "bench.db" inside `dir`, cleaned. A result that would begin with "file:"
// gets a leading "./", so the engine opens it as a plain file name and not
// as a URI that could point elsewhere.
std::string storePath(std::string_view dir);

// Workers at most, both roles together.
inline constexpr int kMaxWorkers = 1024;
// Statements per writer transaction at most.
inline constexpr int kMaxBatch = 1000000;
// Seconds at most of the warm-up and of the measured window.
inline constexpr int64_t kMaxSeconds = 1000000000;

// The store a run measures: in memory, or the file bench.db in its
// directory with durable commits. Read from the arguments once and kept in
// this one form down to the report.
enum class Flavour { kMemory, kDurable };

// The flavour's name in the result document: "ram" or "durable".
std::string_view flavourName(Flavour f);

// What the command line asks for.
struct Args {
  Flavour flavour = Flavour::kMemory;    // only the word "durable" selects kDurable
  std::string flavourWord;               // the flavour argument as given, for its note
  int64_t n = 0;                         // operation count
  std::string dir = ".";                 // directory of the file store
  int countArg = 2;                      // argv index of the count, for its note
  bool dirGiven = false;                 // a third argument after the options
  std::vector<std::string> extra;        // arguments after dir: read by nothing
  int readers = 0;                       // --readers: reader workers of a concurrent run
  int writers = 0;                       // --writers: writer workers of a concurrent run
  int64_t measureNs = 10'000'000'000;    // --seconds: the measured window
  int64_t warmupNs = 1'000'000'000;      // --warmup: run before measuring, not counted
  int batch = 1;                         // --batch: writer statements per transaction
  bool processes = false;                // --processes: workers as forked processes
  bool json = false;                     // --json: one JSON document instead of the lines
  KeyChoice keys;                        // --keys and --key-seed: the workloads' keys
  bool keysGiven = false;                // --keys was given
  bool keySeedGiven = false;             // --key-seed was given
  std::optional<ValueBytes> valueBytes;  // --value-bytes: every item's payload size
  bool stats = false;                    // --stats: each workload's counters' line after its own
  bool cold = false;                     // --cold: each workload after the seed starts uncached
  LoadOptions load;                      // rates and the rest of the load (load_options.h)
  std::string problem;                   // kBadValue: the line that says what is wrong

  // R or W above 0: workers run on the seeded store instead of the
  // read, query and write workloads.
  bool concurrent() const { return readers > 0 || writers > 0 || load.clients > 0; }
};

// What the command line asks the program to do.
enum class Command {
  kRun,           // run the benchmark with the Args read
  kUsage,         // fewer than two arguments, a negative N, or an option without its value
  kBadValue,      // an option's value, or options together, refused: Args::problem says why
  kQuestionMark,  // a durable dir holding "?", which the store target would cut off
  kLateOption,    // an option after the flavour: the usage line, then Args::problem, a hint
  kNotOption,     // a word beginning with "-" that is no option: the usage line, then
                  // Args::problem, which names it
  kHelp,          // "--help" or "-h" first
  kVersion,       // "--version" first
  kEngine,        // "--engine" first: the engine's version, source id and options
};

// Reads argv into `out`: options first (each "--name value" or
// "--name=value"; "--" ends them), then the flavour, N and dir. Until "--",
// every word that begins with "-" is read as an option, wherever it stands
// (but for a negative N, "-" and a digit, refused as kUsage): one that is
// none is kNotOption; one of the options after the flavour is kLateOption,
// with the command line that puts it first as the hint. A directory whose
// name begins with "-" is given as "./-x", or after "--".
Command parseArgs(int argc, const char* const* argv, Args& out);

// Reads a number of seconds ("2", "0.5", up to 9 decimals) into
// nanoseconds; false when `s` is not one or is above kMaxSeconds.
bool parseSeconds(std::string_view s, int64_t& ns);

// True when `s` is a plain decimal integer within int64: leading blanks
// (not a line feed), one optional sign, digits, and nothing after them.
bool plainCount(std::string_view s);

// Lines for arguments that run, but perhaps not as meant: a flavour other
// than exactly "ram" or "durable", a count that is not plain, arguments
// after dir, and for ram a dir that is no directory (it is not used). Each line is whole, newline
// included. Call after parseArgs() returned kRun.
std::vector<std::string> argNotes(const Args& a, std::string_view countArg);

// The line for a durable directory on a memory filesystem (tmpfs, ramfs),
// empty otherwise or when the directory cannot be examined.
std::string filesystemNote(const std::string& dir);

// Text of --help: the usage line, the arguments and the output.
std::string helpText();

}  // namespace wrenmill
