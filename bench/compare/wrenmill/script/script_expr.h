// The expressions of a script's \set lines: parsed once into a short
// postfix program (Program), then evaluated by each unit that runs the
// line with no allocation: the operands live on a stack of values that
// the worker reserves once (ScriptEval), sized by the deepest program.
//
// Arithmetic as pgbench evaluates it: integers stay integers (64-bit, an
// overflow is an error, division truncates towards zero, % only on
// integers), a double on either side makes the result a double; division
// by zero is an error for both.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_random.h"

namespace wrenmill {

// One variable's value: unset until a \set gives it one.
struct Value {
  enum class Type : uint8_t { kUnset, kInt, kDouble };
  Type type = Type::kUnset;
  union {
    int64_t i = 0;
    double d;
  };
  static Value ofInt(int64_t v) {
    Value x;
    x.type = Type::kInt;
    x.i = v;
    return x;
  }
  static Value ofDouble(double v) {
    Value x;
    x.type = Type::kDouble;
    x.d = v;
    return x;
  }
};

// An integer argument's value: a double is truncated towards zero; false
// for one beyond the 64-bit integers (or not a number).
bool doubleToInteger(double d, int64_t& out);
inline bool toInteger(const Value& v, int64_t& out) {
  if (v.type != Value::Type::kInt) return doubleToInteger(v.d, out);
  out = v.i;
  return true;
}

// The variables of a run's scripts, each a slot in every worker's array of
// values. Slots 0 and 1 are the built-ins :n and :client.
class VarTable {
 public:
  static constexpr int kN = 0;
  static constexpr int kClient = 1;
  VarTable();

  // :n is the run's N, the same for every worker and unit: once known, the
  // expressions parsed after this take it as a literal (so that
  // `:n / 10 - 1` is one number when the run starts).
  void knowN(int64_t n) {
    n_ = n;
    nKnown_ = true;
  }
  bool nKnown() const { return nKnown_; }
  int64_t n() const { return n_; }

  // The slot of `name`, or -1.
  int find(std::string_view name) const;
  // The slot of `name`, added when new.
  int slot(std::string_view name);
  const std::string& name(int slot) const { return vars_[size_t(slot)].name; }
  size_t size() const { return vars_.size(); }

  // A \set of the slot (its first one is remembered)...
  void noteSet(int slot) { vars_[size_t(slot)].set = true; }
  bool isSet(int slot) const { return vars_[size_t(slot)].set; }
  // ... and a use in an expression, at `where` ("orders.sql:12"): the first is remembered.
  void noteUse(int slot, std::string_view where);
  // Every variable used in an expression is set by some \set line or is a
  // built-in: or the first use of one that is not, as
  // `orders.sql:4: variable "x" is never set`.
  std::expected<void, std::string> checkUses() const;

 private:
  struct Var {
    std::string name;
    bool set = false;
    std::string firstUse;  // where it is first used, empty when unused
  };
  std::vector<Var> vars_;
  int64_t n_ = 0;
  bool nKnown_ = false;
};

// The operations of a program. Each pops its operands (argc of them for a
// function) and pushes its result.
enum class Op : uint8_t {
  kInt,     // push the integer `i`
  kDouble,  // push the double `d`
  kVar,     // push variable `slot`
  kNeg,
  kAdd,
  kSub,
  kMul,
  kDiv,
  kMod,
  kAddK,  // the same with an integer literal `i` as the right operand
  kSubK,
  kMulK,
  kDivK,
  kModK,
  kAbs,
  kLeast,
  kGreatest,
  kRandom,
  kZipfian,
  kExponential,
  kGaussian,
  kPermute,
  kHash,
  kEnd,  // the end of every program
};

struct Instr {
  Op op = Op::kInt;
  uint8_t argc = 0;  // a function's arguments
  int32_t slot = 0;  // kVar: the variable
  union {
    int64_t i = 0;  // kInt
    double d;       // kDouble
  };
};

struct Program {
  std::vector<Instr> code;  // ends with kEnd
  int depth = 0;            // the most values on the stack at once
};

// Parses an expression, noting its variables in `vars` (their uses at
// `where`); or what is wrong, as "unknown function \"rnd\"" or
// "expected an operand, found \"*\"".
std::expected<Program, std::string> compileExpr(std::string_view text, VarTable& vars,
                                                std::string_view where);

// What stopped an evaluation.
// A \sleep's count at most, literal or variable, in its unit: 10^12 (of
// seconds, microseconds ...), so that its microseconds stay within int64.
inline constexpr int64_t kMaxSleepCount = 1000000000000;

enum class Fault : uint8_t {
  kNone,
  kDivisionByZero,
  kOverflow,
  kUnset,        // slot: the variable read before any \set gave it a value
  kModDouble,    // % with a double operand
  kNotInteger,   // op: a function's integer argument is a double beyond the integers
  kBounds,       // op: the lower bound is above the upper one
  kParameter,    // op: the distribution's parameter is out of its range
  kPermuteSize,  // permute's size is not above 0
  kSleep,        // a \sleep's variable is negative or beyond the integers
  kSleepLong,    // a \sleep's variable above kMaxSleepCount
};

struct FaultInfo {
  Fault fault = Fault::kNone;
  Op op = Op::kInt;
  int32_t slot = 0;
};

// The message for a fault, as "division by zero" or
// "random_zipfian: parameter must be from 1.001 to 1000".
std::string faultText(const FaultInfo& f, const VarTable& vars);

// One worker's evaluation state: its variables, its operand stack and its
// draws. Built once, before any timed work; evaluate() allocates nothing.
class ScriptEval {
 public:
  // `slots` variables, a stack of `depth` values (at least the deepest
  // program's: evaluate() does not check),
  // :n and :client set, draws and hash's default seed from `keySeed`.
  ScriptEval(size_t slots, int depth, int64_t n, int client, uint64_t keySeed);

  // Evaluates `p` into `out`; false with `fault` saying why.
  bool evaluate(const Program& p, Value& out, FaultInfo& fault);
  // Evaluates `p` into variable `slot`.
  bool assign(const Program& p, int slot, FaultInfo& fault) {
    return evaluate(p, vars_[size_t(slot)], fault);
  }

  std::span<const Value> vars() const { return vars_; }
  std::span<Value> vars() { return vars_; }
  ScriptRandom& random() { return rng_; }
  int64_t defaultSeed() const { return defaultSeed_; }

 private:
  // random_zipfian, random_exponential, random_gaussian over args[0..2];
  // permute and hash over args[0 .. argc-1]: the result in args[0].
  bool distribution(Op op, Value* args, FaultInfo& fault);
  bool mix(Op op, int argc, Value* args, FaultInfo& fault);

  std::vector<Value> vars_;
  std::vector<Value> stack_;
  ScriptRandom rng_;
  int64_t defaultSeed_;
};

}  // namespace wrenmill
