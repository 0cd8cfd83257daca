// The command line: "wrenmill <ram|durable> <N> [dir]", read into Args.
//
// Path of a run: arguments (here) -> configuration -> store -> workloads
// -> results -> report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wrenmill {

inline constexpr std::string_view kUsage = "usage: wrenmill <ram|durable> <N> [dir]";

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

// What the command line asks for.
struct Args {
  std::string flavour;   // first argument; only "durable" selects the file store
  int64_t n = 0;         // operation count
  std::string dir = "."; // directory of the file store
  bool durable = false;  // flavour is exactly "durable"
};

// What the command line asks the program to do.
enum class Command {
  kRun,           // run the benchmark with the Args read
  kUsage,         // fewer than two arguments, or a negative N
  kQuestionMark,  // a durable dir holding "?", which the store target would cut off
  kHelp,          // "--help" or "-h" first
  kVersion,       // "--version" first
  kEngine,        // "--engine" first: the engine's version, source id and options
};

// Reads argv into `out`.
Command parseArgs(int argc, const char* const* argv, Args& out);

// True when `s` is a plain decimal integer within int64: leading blanks
// (not a line feed), one optional sign, digits, and nothing after them.
bool plainCount(std::string_view s);

// Lines for arguments that run, but perhaps not as meant: a flavour other
// than exactly "ram" or "durable", a count that is not plain. Each line is
// whole, newline included. Call after parseArgs() returned kRun.
std::vector<std::string> argNotes(const Args& a, std::string_view countArg);

// The line for a durable directory on a memory filesystem (tmpfs, ramfs),
// empty otherwise or when the directory cannot be examined.
std::string filesystemNote(const std::string& dir);

// Text of --help: the usage line, the arguments and the output.
std::string helpText();

}  // namespace wrenmill
