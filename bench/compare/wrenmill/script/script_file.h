// A script file as the run will use it: `--script FILE[@WEIGHT]` read,
// checked as text, cut into its commands (script_split.h) and each \set and
// \sleep parsed once (script_expr.h); the script's name is the file's stem.
// Every message here is one line naming the file (and its line, when the
// fault is on one), for the caller to give the "wrenmill: " prefix.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_expr.h"

namespace wrenmill {

// The largest weight taken.
inline constexpr int64_t kMaxScriptWeight = 1000000000;

// One --script value: a final "@" followed by digits is the weight (so
// "filen@me@1" is file "filen@me", weight 1), from 1 to kMaxScriptWeight;
// without it the weight is 1.
struct ScriptArg {
  std::string path;
  int64_t weight = 1;
};
std::expected<ScriptArg, std::string> parseScriptArg(std::string_view text);

// The script's name: the stem of its file ("orders" for "sql/orders.sql").
std::string scriptName(std::string_view path);

// Refuses a name that is not made of letters, digits, "_", "-" and ".",
// that output lines begin with (seed, read, query, write, reader, writer,
// client, statement, stats, interval, init), or that two scripts share.
std::expected<void, std::string> checkScriptNames(std::span<const ScriptArg> scripts);

// A script file's size at most: a script is a few statements, and a
// device or a file of gigabytes is a mistaken path.
inline constexpr int64_t kMaxScriptBytes = int64_t(16) << 20;

// The file's text: refused when it cannot be read, is not a regular file
// of at most kMaxScriptBytes, or is not text (a NUL byte, or bytes that
// are not UTF-8), naming the line. A leading UTF-8 byte order mark is
// dropped.
std::expected<std::string, std::string> readScriptText(const std::string& path);

struct ScriptCommand {
  enum class Kind { kSql, kSet, kSleep };
  Kind kind = Kind::kSql;
  int line = 0;     // where the command starts in its file
  std::string sql;  // kSql: the statement as written
  int slot = -1;    // kSet: the variable assigned; kSleep: the variable read, -1 for a number
  Program expr;     // kSet: the expression
  int64_t sleepCount = 0;   // kSleep: the number when slot is -1
  int64_t sleepUnitUs = 1;  // kSleep: microseconds per count (1, 1000 or 1000000)
};

struct Script {
  std::string file;  // as given
  std::string name;  // the file's stem
  int64_t weight = 1;
  std::vector<ScriptCommand> commands;

  // "orders.sql:12", for messages.
  std::string where(int line) const { return file + ":" + std::to_string(line); }
};

// Parses `text` as the script `file`, its variables noted in `vars`.
std::expected<Script, std::string> parseScript(std::string_view text, const std::string& file,
                                               VarTable& vars);
// Reads and parses one script (weight and name from `arg`).
std::expected<Script, std::string> loadScript(const ScriptArg& arg, VarTable& vars);

// Every script of a run, in the order given: the names checked, each file
// read and parsed over one table of variables, and every variable read
// checked to be set somewhere (VarTable::checkUses). `n`, when given, is
// the run's N, taken as a literal in the expressions.
std::expected<std::vector<Script>, std::string> loadScripts(std::span<const ScriptArg> args,
                                                            VarTable& vars,
                                                            const int64_t* n = nullptr);

// The running sums of the scripts' weights, for pickScript.
std::vector<uint64_t> cumulativeWeights(std::span<const Script> scripts);

// A fault of a \set or \sleep as its one line: "orders.sql:12: division by zero".
std::string faultLine(const Script& s, const ScriptCommand& c, const FaultInfo& f,
                      const VarTable& vars);

// The deepest expression of the scripts: the stack a ScriptEval needs.
int evalDepth(std::span<const Script> scripts);

// A \sleep's duration in microseconds: from its number, or its variable
// (an integer from 0; a double is truncated); false with `fault` set.
bool sleepMicros(const ScriptCommand& c, const ScriptEval& e, int64_t& us, FaultInfo& fault);

}  // namespace wrenmill
