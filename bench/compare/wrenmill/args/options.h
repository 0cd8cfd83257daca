// The option table: every option of the command line declared once, with
// how its value is read, the field of the run's configuration it fills,
// its rules (the roles it needs, the options it needs, what it cannot go
// with, a durable store) and where --help and the usage lines show it.
// The parser (cli.h), "given twice", the refusals of options together, the
// usage lines and --help all come from it. A new option is one entry here
// and the code that uses its field.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "args/config.h"

namespace wrenmill {

// How an option's value is read.
enum class ValueKind {
  kFlag,     // no value: its field becomes true
  kWhole,    // a whole number from lo to hi, digits only
  kSeconds,  // decimal seconds to kMaxSeconds, at most 9 decimals; above 0 when lo is 1
  kRate,     // operations per second above 0, to kMaxRate, at most 9 decimals
  kText,     // read by the entry's own reader
  kCommand,  // --help, --version, --engine: a command of its own, first and alone
};

// The roles whose workers make a run concurrent, as a set of bits.
enum RoleSet : unsigned {
  kNoRole = 0,
  kReaders = 1,
  kWriters = 2,
  kClients = 4,
  kAnyRole = kReaders | kWriters | kClients,
};

class GivenOptions;

// One option. Designated initializers name what an entry has; the rest
// stays empty.
struct Option {
  std::string_view name{};   // "--readers"
  std::string_view value{};  // its value's name in --help ("R"); empty for a flag or a command
  ValueKind kind = ValueKind::kFlag;
  // The field it fills: a flag's; the number read, for kWhole, kSeconds
  // and kRate; kText's reader fills what it reads, or sets the whole
  // refusal line in `problem` and returns false.
  bool& (*flag)(RunConfig&) = nullptr;
  void (*set)(RunConfig&, int64_t) = nullptr;
  bool (*read)(std::string_view value, RunConfig&, std::string& problem) = nullptr;
  int64_t lo = 0;  // kWhole: the range; kSeconds: lo 1 refuses 0
  int64_t hi = 0;
  // The value the field holds when the option is not given, written as
  // the option takes it (its help shows it in place of "{}"); empty for a
  // flag, or a default that depends on other options.
  std::string_view byDefault{};

  // Its rules, checked once all options are read (checkOptions).
  unsigned role = kNoRole;      // the role whose workers it counts; in effect above 0
  unsigned needs = kNoRole;     // given, one of these roles must have workers
  std::string_view needsWhy{};  // the reason after that refusal, or empty
  std::array<std::string_view, 3> needsOption{};  // in effect, one of these must be given
  std::string_view needsOptionWhat{};             // what those are, "a rate", or empty
  unsigned conflicts = kNoRole;                   // given, none of these roles may have workers
  std::string_view conflictsWhy{};
  std::string_view durable{};  // why it needs a durable store; empty: either store
  // A rule of its own, checked after every entry's rules above: the
  // refusal, or "".
  std::string (*rule)(const RunConfig&, const GivenOptions&) = nullptr;

  // Where it is shown: a section of --help (-1: none) and its lines there,
  // "\n" between them; a usage line (-1: none) and its part of it, when
  // not "[name value]".
  int section = -1;
  std::string_view help{};
  int usageLine = -1;
  std::string_view usage{};

  bool repeatable = false;  // may be given more than once (--script)

  bool takesValue() const { return kind != ValueKind::kFlag && kind != ValueKind::kCommand; }
};

// Every option, in the order --help shows them.
std::span<const Option> optionTable();

// The entry named `name` ("--readers", no "=value"), or nullptr.
const Option* findOption(std::string_view name);

// The options given on one command line, each once.
class GivenOptions {
 public:
  void add(const Option& o);
  bool has(const Option& o) const;
  bool has(std::string_view name) const;

 private:
  uint64_t bits_ = 0;  // by place in the table
};

// Reads `value` for `o` into `config`; false with `problem` set to the
// line that says what is wrong.
bool readOptionValue(const Option& o, std::string_view value, RunConfig& config,
                     std::string& problem);

// The options read into `config` (its flavour and N set, its concurrent
// options present), taken together: the first refusal, or "". The worker
// totals first, then each given option's roles, options, conflicts and
// store in table order, then each one's own rule in table order.
std::string checkOptions(const RunConfig& config, const GivenOptions& given);

// The usage lines of the options, after the first usage line: each line
// indented under "usage: ", newline included.
std::string optionsUsage();

// The help section `section`: its heading, then each of its options'
// lines, its value's name padded to the section's column, "{}" in them
// its default.
std::string optionsHelp(int section);

// The sections of --help.
enum HelpSection { kConcurrentHelp, kDataHelp, kLoadHelp, kChoiceHelp, kScriptHelp, kHelpSections };

// Reads a number of seconds ("2", "0.5", up to 9 decimals) into
// nanoseconds; false when `s` is not one or is above kMaxSeconds.
bool parseSeconds(std::string_view s, int64_t& ns);

}  // namespace wrenmill
