// The command line: "wrenmill [options] <ram|durable> <N> [dir]", read
// into Args: every option through its entry in the option table
// (options.h), straight into the run's configuration, and checked there,
// before anything is created.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "args/config.h"
#include "args/options.h"
#include "base/text.h"

namespace wrenmill {

// The first usage line, alone on standard error when the arguments are
// missing; --help adds the options' usage lines (optionsUsage()).
inline constexpr std::string_view kUsage = "usage: wrenmill <ram|durable> <N> [dir]";

// Reads a decimal count: leading white space other than a line feed, one
// optional sign, then digits; the rest is ignored. No digit, or a value
// outside int64, reads as 0.
int64_t parseCount(std::string_view s);

// What the command line asks for.
struct Args {
  RunConfig config;                // flavour, N and what the options fill; the environment
                                   // and dir complete it (makeConfig)
  std::string flavourWord;         // the flavour argument as given, for its note
  std::string dir = ".";           // directory of the file store
  int countArg = 2;                // argv index of the count, for its note
  bool dirGiven = false;           // a third argument after the options
  std::vector<std::string> extra;  // arguments after dir: read by nothing
  GivenOptions given;              // the options given
  std::string problem;             // kBadValue and the like: the line that says what is wrong

  // While the options are read the concurrent options are there to be
  // filled; parseArgs drops them when no role has workers.
  Args() { config.concurrent.emplace(); }

  // Readers, writers or clients above 0: workers run on the seeded store
  // instead of the read, query and write workloads.
  bool concurrent() const { return config.concurrent && config.concurrent->workers() > 0; }
};

// The configuration of the run `a` asks for (config.h).
inline Result<RunConfig> makeConfig(const Args& a, const char* settingsText,
                                    const char* samplesPath) {
  return makeConfig(a.config, a.dir, settingsText, samplesPath);
}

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
