/*
 * Compiles a script's arithmetic expression to postfix instructions and runs them on a small value
 * stack. compileExpr drives a recursive-descent Parser, which resolves names to slots in the
 * shared VarTable, folds integer literals and records how deep the stack can get. A ScriptEval
 * holds one client's variables, stack and random generator, and its evaluate() runs the program
 * and hands back the bottom entry. Syntax errors come back as text at compile time; failures that
 * depend on values come back as a FaultInfo, which faultText words.
 */
#include "script/script_expr.h"

#include <charconv>
#include <cmath>

namespace wrenmill {

// The push order fixes the slots: n and client must sit at kN and kClient, where ScriptEval stores
// their values. Both count as set from the start, so checkUses() does not report them.
VarTable::VarTable() {
  vars_.push_back({"n", true, {}});
  vars_.push_back({"client", true, {}});
}

int VarTable::find(std::string_view name) const {
  for (size_t i = 0; i < vars_.size(); ++i)
    if (vars_[i].name == name) return int(i);
  return -1;
}

// A name seen for the first time gets the next slot, not yet set. Existing entries keep their
// place, so an index compiled into an instruction stays good.
int VarTable::slot(std::string_view name) {
  const int s = find(name);
  if (s >= 0) return s;
  vars_.push_back({std::string(name), false, {}});
  return int(vars_.size() - 1);
}

void VarTable::noteUse(int slot, std::string_view where) {
  Var& v = vars_[size_t(slot)];
  if (v.firstUse.empty()) v.firstUse = where;
}

// The parser accepts a name that is not set yet, so this check belongs after the whole script is
// compiled. The first offender in slot order is reported.
std::expected<void, std::string> VarTable::checkUses() const {
  for (const Var& v : vars_)
    if (!v.set && !v.firstUse.empty())
      return std::unexpected(v.firstUse + ": variable \"" + v.name + "\" is never set");
  return {};
}

namespace {

struct Function {
  std::string_view name;
  Op op;
  int minArgs, maxArgs;
};
// 255 is the most arguments the one-byte argc of an instruction can hold. hash and hash_murmur2
// share one operation, and opName() returns the first match, so a fault in either is worded as
// "hash".
constexpr Function kFunctions[] = {
    {"random", Op::kRandom, 2, 2},
    {"random_zipfian", Op::kZipfian, 3, 3},
    {"random_exponential", Op::kExponential, 3, 3},
    {"random_gaussian", Op::kGaussian, 3, 3},
    {"permute", Op::kPermute, 2, 3},
    {"abs", Op::kAbs, 1, 1},
    {"least", Op::kLeast, 1, 255},
    {"greatest", Op::kGreatest, 1, 255},
    {"hash", Op::kHash, 1, 2},
    {"hash_murmur2", Op::kHash, 1, 2},
};

std::string_view opName(Op op) {
  for (const Function& f : kFunctions)
    if (f.op == op) return f.name;
  return "";
}

bool identStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

bool isInt(const Value& v) { return v.type == Value::Type::kInt; }
double asDouble(const Value& v) { return isInt(v) ? double(v.i) : v.d; }

// a = a op b for op one of kAdd .. kMod.
[[gnu::always_inline]] inline Fault arithmetic(Op op, Value& a, const Value& b) {
  // Two integers stay integers, and overflow is a fault; with a double on either side both are
  // taken as doubles, so 7 / 2 is 3 and 7 / 2.0 is 3.5. The operand a is written only on success.
  if (isInt(a) && isInt(b)) {
    int64_t r = 0;
    switch (op) {
      case Op::kAdd:
        if (__builtin_add_overflow(a.i, b.i, &r)) return Fault::kOverflow;
        break;
      case Op::kSub:
        if (__builtin_sub_overflow(a.i, b.i, &r)) return Fault::kOverflow;
        break;
      case Op::kMul:
        if (__builtin_mul_overflow(a.i, b.i, &r)) return Fault::kOverflow;
        break;
      case Op::kDiv:
        if (b.i == 0) return Fault::kDivisionByZero;
        if (b.i == -1 && a.i == INT64_MIN) return Fault::kOverflow;
        r = a.i / b.i;
        break;
      default:
        if (b.i == 0) return Fault::kDivisionByZero;
        // INT64_MIN % -1 is undefined in C++ although the remainder is 0, so -1 is answered
        // without dividing.
        r = b.i == -1 ? 0 : a.i % b.i;
        break;
    }
    a.i = r;
    return Fault::kNone;
  }
  if (op == Op::kMod) return Fault::kModDouble;
  const double x = asDouble(a);
  const double y = asDouble(b);
  double r;
  if (op == Op::kAdd)
    r = x + y;
  else if (op == Op::kSub)
    r = x - y;
  else if (op == Op::kMul)
    r = x * y;
  else if (y == 0)
    return Fault::kDivisionByZero;
  else
    r = x / y;
  a = Value::ofDouble(r);
  return Fault::kNone;
}

// kBad covers a character that starts no token and a double literal out of range; no grammar rule
// accepts it, so it surfaces as the token found in an error.
enum class Tok { kEnd, kInt, kDouble, kVar, kName, kSymbol, kBad };

// A sum is products joined by + and -, a product is unaries joined by *, / and %, and a unary is a
// minus before another unary, or a primary. Each rule either returns false with problem_ set, or
// leaves its operand's code at the end of p_ and tok_ at the first token after it.
class Parser {
 public:
  Parser(std::string_view text, VarTable& vars, std::string_view where)
      : s_(text), vars_(vars), where_(where) {}

  std::expected<Program, std::string> run() {
    advance();
    if (tok_ == Tok::kEnd) return std::unexpected(std::string("expected an expression"));
    if (!sum()) return std::unexpected(problem_);
    if (tok_ != Tok::kEnd) {
      expected("an operator or the end of the expression");
      return std::unexpected(problem_);
    }
    return std::move(p_);
  }

 private:
  static constexpr int kMaxNesting = 1000;
  int nesting_ = 0;
  // The token at pos_: its kind, its text, and a number's value.
  void advance() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    const size_t start = pos_;
    if (pos_ >= s_.size()) {
      tok_ = Tok::kEnd;
      text_ = {};
      return;
    }
    const char c = s_[pos_];
    if (digit(c) || (c == '.' && pos_ + 1 < s_.size() && digit(s_[pos_ + 1]))) {
      number();
    } else if (c == ':' && pos_ + 1 < s_.size() && identStart(s_[pos_ + 1])) {
      ++pos_;
      while (pos_ < s_.size() && identChar(s_[pos_])) ++pos_;
      tok_ = Tok::kVar;
    } else if (identStart(c)) {
      while (pos_ < s_.size() && identChar(s_[pos_])) ++pos_;
      tok_ = Tok::kName;
    } else if (std::string_view("+-*/%(),").find(c) != std::string_view::npos) {
      ++pos_;
      tok_ = Tok::kSymbol;
    } else {
      // One whole UTF-8 character, for the message.
      ++pos_;
      while (pos_ < s_.size() && (static_cast<unsigned char>(s_[pos_]) & 0xC0) == 0x80) ++pos_;
      tok_ = Tok::kBad;
    }
    text_ = s_.substr(start, pos_ - start);
  }

  void number() {
    const size_t start = pos_;
    bool isDouble = false;
    while (pos_ < s_.size() && digit(s_[pos_])) ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      isDouble = true;
      ++pos_;
      while (pos_ < s_.size() && digit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      size_t e = pos_ + 1;
      if (e < s_.size() && (s_[e] == '+' || s_[e] == '-')) ++e;
      // The exponent is taken only when a digit follows, so 1e leaves the number 1 and then a name
      // e, which the grammar refuses.
      if (e < s_.size() && digit(s_[e])) {
        isDouble = true;
        pos_ = e;
        while (pos_ < s_.size() && digit(s_[pos_])) ++pos_;
      }
    }
    const std::string_view t = s_.substr(start, pos_ - start);
    if (isDouble) {
      tok_ = Tok::kDouble;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), dval_);
      if (ec != std::errc() || !std::isfinite(dval_)) tok_ = Tok::kBad;
      return;
    }
    tok_ = Tok::kInt;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), uval_);
    // Too large an integer stays a kInt token, so that the grammar can word it as out of range.
    // uval_ is unsigned because 9223372036854775808 is allowed after a minus.
    intTooBig_ = ec != std::errc();
  }

  bool is(char c) const { return tok_ == Tok::kSymbol && text_[0] == c; }

  bool expected(std::string_view what) {
    problem_ = "expected " + std::string(what) + ", found ";
    if (tok_ == Tok::kEnd) {
      problem_ += "the end of the expression";
    } else {
      problem_ += '"';
      problem_ += text_;
      problem_ += '"';
    }
    return false;
  }

  // depth_ follows the stack height the code will have at this point, and p_.depth its peak.
  // Folding lowers depth_ but not the peak, so the recorded depth may be more than needed but not
  // less: for :a + 2 it is 2, although kVar and kAddK use one entry.
  void emit(Instr in, int pops, int pushes = 1) {
    p_.code.push_back(in);
    depth_ += pushes - pops;
    if (depth_ > p_.depth) p_.depth = depth_;
  }
  void emitOp(Op op, int pops) {
    Instr in;
    in.op = op;
    in.argc = uint8_t(pops);
    emit(in, pops);
  }

  bool sum() {
    if (!product()) return false;
    // Looping instead of recursing makes the operators left-associative: 10 - :a - 3 is (10 - :a)
    // - 3.
    while (is('+') || is('-')) {
      const Op op = is('+') ? Op::kAdd : Op::kSub;
      advance();
      if (!product()) return false;
      binary(op);
    }
    return true;
  }

  // An operator over the last two operands. With an integer literal on the
  // right it takes the literal as its own (kAddK...), and with literals on
  // both sides it is done now, unless that fails (1 / 0 fails when it runs).
  void binary(Op op) {
    std::vector<Instr>& c = p_.code;
    // In postfix code a trailing kInt is the whole right operand, and a kInt just before it the
    // whole left one. 2 * 3 becomes the single literal 6, :a * 3 becomes kVar and kMulK 3, and :a
    // * :b keeps two kVar and a kMul. This is a copy because the pop below destroys the original.
    const Instr right = c.back();
    if (right.op != Op::kInt) return emitOp(op, 2);
    Instr& left = c[c.size() - 2];
    if (left.op == Op::kInt) {
      Value a = Value::ofInt(left.i);
      if (arithmetic(op, a, Value::ofInt(right.i)) == Fault::kNone) {
        left.i = a.i;
        c.pop_back();
        --depth_;
        return;
      }
    }
    c.pop_back();
    --depth_;
    Instr in;
    // Maps kAdd .. kMod onto their K forms by offset, so both groups of Op must keep the same
    // order.
    in.op = Op(uint8_t(op) - uint8_t(Op::kAdd) + uint8_t(Op::kAddK));
    in.i = right.i;
    emit(in, 1);
  }

  bool product() {
    if (!unary()) return false;
    while (is('*') || is('/') || is('%')) {
      const Op op = is('*') ? Op::kMul : is('/') ? Op::kDiv : Op::kMod;
      advance();
      if (!unary()) return false;
      binary(op);
    }
    return true;
  }

  // Every nesting (a parenthesis, a function's argument, a unary minus)
  // passes through here: bounded, so that a hostile expression is a
  // refusal and not the end of the stack.
  bool unary() {
    if (nesting_ >= kMaxNesting) {
      problem_ = "the expression nests more than " + std::to_string(kMaxNesting) + " deep";
      return false;
    }
    ++nesting_;
    const bool ok = unaryAt();
    --nesting_;
    return ok;
  }

  bool unaryAt() {
    if (!is('-')) return primary();
    advance();
    if (tok_ == Tok::kInt) {
      // A negative literal, folded: -9223372036854775808 is an integer.
      if (intTooBig_ || uval_ > uint64_t(INT64_MAX) + 1) return tooBig();
      Instr in;
      // Negated in unsigned arithmetic, where 2^63 wraps to itself and converts to INT64_MIN
      // without signed overflow.
      in.i = int64_t(0 - uval_);
      emit(in, 0);
      advance();
      return true;
    }
    if (!unary()) return false;
    Instr& last = p_.code.back();
    // As in binary(), a trailing kInt is the whole operand. INT64_MIN has no negation, so it is
    // left to kNeg, which faults when it runs.
    if (last.op == Op::kInt && last.i != INT64_MIN) {
      last.i = -last.i;  // -(3)
      return true;
    }
    emitOp(Op::kNeg, 1);
    return true;
  }

  bool tooBig() {
    problem_ = "integer " + std::string(text_) + " out of range";
    return false;
  }

  bool primary() {
    Instr in;
    switch (tok_) {
      case Tok::kInt:
        if (intTooBig_ || uval_ > uint64_t(INT64_MAX)) return tooBig();
        in.i = int64_t(uval_);
        emit(in, 0);
        advance();
        return true;
      case Tok::kDouble:
        in.op = Op::kDouble;
        in.d = dval_;
        emit(in, 0);
        advance();
        return true;
      case Tok::kVar:
        in.op = Op::kVar;
        // A name not met before gets its slot here; whether it is ever set is left to checkUses().
        // A known n becomes a literal, so that with n at 1000 the expression :n / 10 folds to 100.
        in.slot = vars_.slot(text_.substr(1));
        if (in.slot == VarTable::kN && vars_.nKnown()) {
          in.op = Op::kInt;
          in.i = vars_.n();
        }
        vars_.noteUse(in.slot, where_);
        emit(in, 0);
        advance();
        return true;
      case Tok::kName:
        return call();
      default:
        break;
    }
    if (!is('(')) return expected("an operand");
    advance();
    if (!sum()) return false;
    if (!is(')')) return expected("\")\"");
    advance();
    return true;
  }

  bool call() {
    const std::string_view name = text_;
    const Function* f = nullptr;
    for (const Function& g : kFunctions)
      if (g.name == name) f = &g;
    if (f == nullptr) {
      problem_ = "unknown function \"" + std::string(name) + "\"";
      return false;
    }
    advance();
    if (!is('(')) return expected("\"(\" after " + std::string(name));
    advance();
    int argc = 0;
    if (!is(')')) {
      for (;;) {
        if (!sum()) return false;
        ++argc;
        if (is(')')) break;
        if (!is(',')) return expected("\",\" or \")\"");
        advance();
      }
    }
    advance();
    // Each argument's code is already emitted and leaves one value. The count tells the operation
    // how many entries to take off the stack, so it must be checked before emitOp() narrows it to
    // a byte.
    if (argc < f->minArgs || argc > f->maxArgs) {
      problem_ = std::string(name) + " takes ";
      if (f->maxArgs == 255)
        problem_ += "at least " + std::to_string(f->minArgs) + " argument";
      else if (f->minArgs == f->maxArgs)
        problem_ += std::to_string(f->minArgs) + " arguments";
      else
        problem_ += std::to_string(f->minArgs) + " or " + std::to_string(f->maxArgs) + " arguments";
      problem_ += ", found " + std::to_string(argc);
      return false;
    }
    emitOp(f->op, argc);
    return true;
  }

  std::string_view s_;
  VarTable& vars_;
  std::string_view where_;
  size_t pos_ = 0;
  Tok tok_ = Tok::kEnd;
  std::string_view text_;
  uint64_t uval_ = 0;
  bool intTooBig_ = false;
  double dval_ = 0;
  Program p_;
  int depth_ = 0;
  std::string problem_;
};

}  // namespace

std::expected<Program, std::string> compileExpr(std::string_view text, VarTable& vars,
                                                std::string_view where) {
  auto p = Parser(text, vars, where).run();
  if (p) {
    // kEnd is what stops evaluate(), which has no length check; without it a run would go past the
    // end of the code.
    Instr end;
    end.op = Op::kEnd;
    p->code.push_back(end);
    p->code.shrink_to_fit();
  }
  return p;
}

std::string faultText(const FaultInfo& f, const VarTable& vars) {
  const std::string fn(opName(f.op));
  switch (f.fault) {
    case Fault::kNone:
      return "ok";
    case Fault::kDivisionByZero:
      return "division by zero";
    case Fault::kOverflow:
      return "integer out of range";
    case Fault::kUnset:
      return "variable \"" + vars.name(f.slot) + "\" used before it is set";
    case Fault::kModDouble:
      return "\"%\" takes integers only";
    case Fault::kNotInteger:
      return fn + ": a double argument beyond the integers";
    case Fault::kBounds:
      return fn + ": lower bound above upper bound";
    case Fault::kParameter:
      if (f.op == Op::kZipfian) return fn + ": parameter must be from 1.001 to 1000";
      if (f.op == Op::kExponential) return fn + ": parameter must be above 0";
      return fn + ": parameter must be at least 2.0";
    case Fault::kPermuteSize:
      return fn + ": size must be above 0";
    case Fault::kSleep:
      return "\\sleep: variable \"" + vars.name(f.slot) +
             "\" is not a duration (a whole number from 0)";
    case Fault::kSleepLong:
      return "\\sleep: variable \"" + vars.name(f.slot) + "\" is too long (at most " +
             std::to_string(kMaxSleepCount) + ")";
  }
  return "";
}

// slots and depth must cover each program this object will evaluate, since evaluate() checks
// neither; the minimum of two slots leaves room for n and client. The default seed comes from
// keySeed alone, while the generator also takes the client number.
ScriptEval::ScriptEval(size_t slots, int depth, int64_t n, int client, uint64_t keySeed)
    : vars_(slots < 2 ? 2 : slots),
      stack_(size_t(depth < 1 ? 1 : depth)),
      rng_(keySeed, client),
      defaultSeed_(int64_t(keySeed)) {
  vars_[VarTable::kN] = Value::ofInt(n);
  vars_[VarTable::kClient] = Value::ofInt(client);
}

bool doubleToInteger(double d, int64_t& out) {
  const double t = std::trunc(d);
  // The negated form also refuses NaN. -2^63 is allowed and 2^63 is not, and both bounds are exact
  // doubles, unlike INT64_MAX.
  if (!(t >= -0x1.0p63 && t < 0x1.0p63)) return false;
  out = int64_t(t);
  return true;
}

namespace {

// Least or greatest of args .. end-1 into args[0]: the end of the stack after it.
Value* extreme(Value* args, Value* end, bool least) {
  // One double among the arguments makes the result a double: least(1, 2.5) gives 1.0. With
  // integers only, nothing is converted, so values above 2^53 stay exact.
  bool anyDouble = false;
  for (const Value* v = args; v != end; ++v) anyDouble |= !isInt(*v);
  if (anyDouble) {
    double r = asDouble(args[0]);
    for (const Value* v = args + 1; v != end; ++v) {
      const double x = asDouble(*v);
      if (least ? x < r : x > r) r = x;
    }
    args[0] = Value::ofDouble(r);
  } else {
    int64_t r = args[0].i;
    for (const Value* v = args + 1; v != end; ++v)
      if (least ? v->i < r : v->i > r) r = v->i;
    args[0].i = r;
  }
  return args + 1;
}

// Integer bounds from args[0] and args[1], the lower at most the upper.
[[gnu::always_inline]] inline bool bounds(const Value* args, int64_t& lo, int64_t& hi,
                                          FaultInfo& fault) {
  if (!toInteger(args[0], lo) || !toInteger(args[1], hi)) {
    fault.fault = Fault::kNotInteger;
    return false;
  }
  if (lo > hi) {
    fault.fault = Fault::kBounds;
    return false;
  }
  return true;
}

}  // namespace

bool ScriptEval::distribution(Op op, Value* args, FaultInfo& fault) {
  fault.op = op;
  int64_t lo, hi;
  if (!bounds(args, lo, hi, fault)) return false;
  const double q = asDouble(args[2]);
  int64_t r;
  if (op == Op::kZipfian) {
    // Written as a negated range, so that a NaN parameter is refused as well.
    if (!(q >= kMinZipfian && q <= kMaxZipfian)) return (fault.fault = Fault::kParameter, false);
    r = rng_.zipfian(lo, hi, q);
  } else if (op == Op::kExponential) {
    if (!(q > 0 && std::isfinite(q))) return (fault.fault = Fault::kParameter, false);
    r = rng_.exponential(lo, hi, q);
  } else {
    if (!(q >= kMinGaussian && std::isfinite(q))) return (fault.fault = Fault::kParameter, false);
    r = rng_.gaussian(lo, hi, q);
  }
  args[0] = Value::ofInt(r);
  return true;
}

bool ScriptEval::mix(Op op, int argc, Value* args, FaultInfo& fault) {
  fault.op = op;
  // hash takes its optional seed as the second argument; permute takes its size there and the seed
  // third. Without a seed argument, defaultSeed_ applies.
  int64_t v, second = 0, seed = defaultSeed_;
  if (!toInteger(args[0], v) || (argc >= 2 && !toInteger(args[1], second)) ||
      (argc == 3 && !toInteger(args[2], seed))) {
    fault.fault = Fault::kNotInteger;
    return false;
  }
  if (op == Op::kHash) {
    if (argc == 2) seed = second;
    args[0] = Value::ofInt(hashValue(v, seed));
    return true;
  }
  if (second <= 0) {
    fault.fault = Fault::kPermuteSize;
    return false;
  }
  args[0] = Value::ofInt(permute(v, second, seed));
  return true;
}

// On success out gets the value; on failure it is left alone and fault says why. Entries left on
// the stack by a failed run do not matter, as the next run starts at the bottom again.
bool ScriptEval::evaluate(const Program& p, Value& out, FaultInfo& fault) {
  auto fail = [&](Fault f, Op op = Op::kInt, int32_t slot = 0) {
    fault.fault = f;
    fault.op = op;
    fault.slot = slot;
    return false;
  };
  // Direct threading: each operation ends by jumping straight to the next
  // one's code (every program ends with kEnd), a few instructions less per
  // operation than a loop around a switch.
  static const void* const kCode[] = {
      &&op_Int,     &&op_Double,      &&op_Var,      &&op_Neg,     &&op_Add,      &&op_Sub,
      &&op_Mul,     &&op_Div,         &&op_Mod,      &&op_AddK,    &&op_SubK,     &&op_MulK,
      &&op_DivK,    &&op_ModK,        &&op_Abs,      &&op_Least,   &&op_Greatest, &&op_Random,
      &&op_Zipfian, &&op_Exponential, &&op_Gaussian, &&op_Permute, &&op_Hash,     &&op_End};
  // The table is indexed by Op, so its order must be that of the enumeration; this checks the
  // count only.
  static_assert(sizeof kCode / sizeof kCode[0] == size_t(Op::kEnd) + 1);
// ip moves on just before the jump, so within an operation it still points at that operation's own
// instruction.
#define WRENMILL_NEXT() goto* kCode[uint8_t((++ip)->op)]
  Value* sp = stack_.data();  // the next free entry
  const Instr* ip = p.code.data();
  goto* kCode[uint8_t(ip->op)];

op_Int:
  *sp++ = Value::ofInt(ip->i);
  WRENMILL_NEXT();
op_Double:
  *sp++ = Value::ofDouble(ip->d);
  WRENMILL_NEXT();
op_Var:
  // checkUses() shows only that a variable is set somewhere, not that this happened before this
  // use.
  if (vars_[size_t(ip->slot)].type == Value::Type::kUnset)
    return fail(Fault::kUnset, ip->op, ip->slot);
  *sp++ = vars_[size_t(ip->slot)];
  WRENMILL_NEXT();
op_Neg:
  if (!isInt(sp[-1]))
    sp[-1].d = -sp[-1].d;
  else if (sp[-1].i == INT64_MIN)
    return fail(Fault::kOverflow);
  else
    sp[-1].i = -sp[-1].i;
  WRENMILL_NEXT();
op_Abs:
  if (!isInt(sp[-1]))
    sp[-1].d = std::fabs(sp[-1].d);
  else if (sp[-1].i == INT64_MIN)
    return fail(Fault::kOverflow);
  else if (sp[-1].i < 0)
    sp[-1].i = -sp[-1].i;
  WRENMILL_NEXT();
op_Add:
  // The right operand becomes the first free entry, but its value is still there to read; the
  // result replaces the left one. The K forms have no right entry to drop.
  --sp;
  if (Fault f = arithmetic(Op::kAdd, sp[-1], sp[0]); f != Fault::kNone) return fail(f);
  WRENMILL_NEXT();
op_AddK:
  if (Fault f = arithmetic(Op::kAdd, sp[-1], Value::ofInt(ip->i)); f != Fault::kNone)
    return fail(f);
  WRENMILL_NEXT();
op_Sub:
  --sp;
  if (Fault f = arithmetic(Op::kSub, sp[-1], sp[0]); f != Fault::kNone) return fail(f);
  WRENMILL_NEXT();
op_SubK:
  if (Fault f = arithmetic(Op::kSub, sp[-1], Value::ofInt(ip->i)); f != Fault::kNone)
    return fail(f);
  WRENMILL_NEXT();
op_Mul:
  --sp;
  if (Fault f = arithmetic(Op::kMul, sp[-1], sp[0]); f != Fault::kNone) return fail(f);
  WRENMILL_NEXT();
op_MulK:
  if (Fault f = arithmetic(Op::kMul, sp[-1], Value::ofInt(ip->i)); f != Fault::kNone)
    return fail(f);
  WRENMILL_NEXT();
op_Div:
  --sp;
  if (Fault f = arithmetic(Op::kDiv, sp[-1], sp[0]); f != Fault::kNone) return fail(f);
  WRENMILL_NEXT();
op_DivK:
  if (Fault f = arithmetic(Op::kDiv, sp[-1], Value::ofInt(ip->i)); f != Fault::kNone)
    return fail(f);
  WRENMILL_NEXT();
op_Mod:
  --sp;
  if (Fault f = arithmetic(Op::kMod, sp[-1], sp[0]); f != Fault::kNone) return fail(f);
  WRENMILL_NEXT();
op_ModK:
  if (Fault f = arithmetic(Op::kMod, sp[-1], Value::ofInt(ip->i)); f != Fault::kNone)
    return fail(f);
  WRENMILL_NEXT();
op_Least:
op_Greatest:
  sp = extreme(sp - ip->argc, sp, ip->op == Op::kLeast);
  WRENMILL_NEXT();
op_Random:
  if (int64_t lo, hi; !bounds(sp - 2, lo, hi, fault)) {
    // bounds() sets the kind of fault but not the operation, unlike distribution() and mix(),
    // which set both.
    fault.op = ip->op;
    return false;
  } else {
    --sp;
    sp[-1] = Value::ofInt(rng_.uniform(lo, hi));
  }
  WRENMILL_NEXT();
op_Zipfian:
op_Exponential:
op_Gaussian:
  if (!distribution(ip->op, sp - 3, fault)) return false;
  sp -= 2;
  WRENMILL_NEXT();
op_Permute:
op_Hash:
  if (!mix(ip->op, ip->argc, sp - ip->argc, fault)) return false;
  // The result stands in the first argument's entry and the other argc - 1 go, which is none for
  // hash with one argument.
  sp -= ip->argc - 1;
  WRENMILL_NEXT();
op_End:
#undef WRENMILL_NEXT
  out = stack_[0];
  return true;
}

}  // namespace wrenmill
