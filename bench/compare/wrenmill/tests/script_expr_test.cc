/*
 * Takes expression text through its two stages and checks what each gives. compileExpr turns the
 * text into a Program, resolving variable names to slots of a VarTable, and ScriptEval then runs
 * that Program against its own array of values indexed by the same slots. An expression can
 * therefore fail twice: at compile time with a message, or at evaluation with a FaultInfo that
 * faultText words. The remaining tests look inside the Program for the folding of literals, at
 * assignment between evaluations, and at checkUses, which is asked after the compiling is done.
 */
#include "script/script_expr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wrenmill {
namespace {

// A table of variables (a = 7, x = 2.5, u never given a value) and a
// worker's state over it, N 1000 and client 3.
struct Fixture {
  // Declared before the slots because members are initialised in declaration order, and each slot
  // number comes from this table.
  VarTable vars;
  int a = vars.slot("a");
  int x = vars.slot("x");
  // Having a slot is enough for :u to compile; reading it is what faults, as the last case of
  // Faults expects.
  int u = vars.slot("u");
  // The table is not told N here, so :n is read from this state at evaluation: :n / 10 - 1 gives
  // 99.
  ScriptEval eval{16, 64, 1000, 3, 42};
  Fixture() {
    eval.vars()[size_t(a)] = Value::ofInt(7);
    eval.vars()[size_t(x)] = Value::ofDouble(2.5);
  }
  // A failed compile is recorded and an empty Program returned, because gtest's ASSERT macros
  // cannot be used in a function that returns a value.
  Program compile(const char* text) {
    auto p = compileExpr(text, vars, "f.sql:1");
    EXPECT_TRUE(p) << text << ": " << (p ? "" : p.error());
    return p ? std::move(*p) : Program();
  }
};

// Draws are random, so the cases pin them with bounds that leave one answer. In random(2.9, 2.1)
// the bounds lose their fractions and both become 2, so they are equal and not crossed. A permute
// of size 1 can give only 0. In greatest(:a, :x) + 1 the larger value is the integer 7, yet the
// double beside it makes the result 8.0.
TEST(ScriptExpr, Evaluates) {
  struct Case {
    const char* text;
    // Also the type the result must have: an integer 4 does not pass for a double 4.
    bool isInt;
    int64_t i;
    double d;
  } cases[] = {
      // Precedence and associativity.
      {"1 + 2 * 3", true, 7, 0},
      {"(1 + 2) * 3", true, 9, 0},
      {"10 - 4 - 3", true, 3, 0},
      {"100 / 10 / 5", true, 2, 0},
      {"2 * 3 % 4", true, 2, 0},
      {"1 + 2 * 3 % 4", true, 3, 0},
      {"((((1))))", true, 1, 0},
      // Integer division truncates towards zero; % keeps the dividend's sign.
      {"7 / 2", true, 3, 0},
      {"-7 / 2", true, -3, 0},
      {"7 / -2", true, -3, 0},
      {"7 % 3", true, 1, 0},
      {"-7 % 3", true, -1, 0},
      {"7 % -3", true, 1, 0},
      {"-9223372036854775808 % -1", true, 0, 0},
      // Unary minus.
      {"-2 * -3", true, 6, 0},
      {"- (1 + 2)", true, -3, 0},
      {"- -3", true, 3, 0},
      {"2 - -3", true, 5, 0},
      {"-:a", true, -7, 0},
      {"-9223372036854775808", true, INT64_MIN, 0},
      {"9223372036854775807", true, INT64_MAX, 0},
      // A double anywhere makes the result a double.
      {"7 / 2.0", false, 0, 3.5},
      {"1.5e2", false, 0, 150},
      {".5 + 1", false, 0, 1.5},
      {"2. * 2", false, 0, 4},
      {"1e-1 * 10", false, 0, 1},
      {"-2.5", false, 0, -2.5},
      {":x * 2", false, 0, 5},
      {":x - :x", false, 0, 0},
      // Variables and the built-ins.
      {":n / 10 - 1", true, 99, 0},
      {":client", true, 3, 0},
      {":a * 2 + :client", true, 17, 0},
      // Functions.
      {"abs(-5)", true, 5, 0},
      {"abs(5)", true, 5, 0},
      {"abs(-2.5)", false, 0, 2.5},
      {"least(3, 1, 2)", true, 1, 0},
      {"greatest(3, 1, 2)", true, 3, 0},
      {"least(7)", true, 7, 0},
      {"least(3, 1.5)", false, 0, 1.5},
      {"greatest(1, 2.0)", false, 0, 2},
      {"greatest(:a, :x) + 1", false, 0, 8},
      {"random(5, 5)", true, 5, 0},
      {"random(-3, -3)", true, -3, 0},
      {"random(2.9, 2.1)", true, 2, 0},
      {"random_zipfian(3, 3, 2)", true, 3, 0},
      {"random_exponential(4, 4, 1.5)", true, 4, 0},
      {"random_gaussian(9, 9, 2)", true, 9, 0},
      {"permute(0, 1)", true, 0, 0},
      {"permute(5, 1, 9)", true, 0, 0},
      {"1 + least(2, 3) * greatest(4, 5)", true, 11, 0},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so no draw or variable carries over into the next one.
    Fixture f;
    const Program p = f.compile(c.text);
    Value v;
    FaultInfo fault;
    ASSERT_TRUE(f.eval.evaluate(p, v, fault)) << c.text << ": " << faultText(fault, f.vars);
    if (c.isInt) {
      ASSERT_EQ(v.type, Value::Type::kInt) << c.text;
      EXPECT_EQ(v.i, c.i) << c.text;
    } else {
      ASSERT_EQ(v.type, Value::Type::kDouble) << c.text;
      EXPECT_DOUBLE_EQ(v.d, c.d) << c.text;
    }
  }
}

// These fail in compileExpr, before there is anything to run; argument counts are checked here
// too. The integer limit depends on the sign: 9223372036854775808 is refused alone but accepted
// after a minus, as Evaluates shows. One further is refused either way, and the message quotes the
// digits without the minus.
TEST(ScriptExpr, Refused) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "expected an expression"},
      {"rnd(1)", "unknown function \"rnd\""},
      {"1 + rnd(1)", "unknown function \"rnd\""},
      {"1 +", "expected an operand, found the end of the expression"},
      {"1 + * 2", "expected an operand, found \"*\""},
      {"(1 + 2", "expected \")\", found the end of the expression"},
      {"1 2", "expected an operator or the end of the expression, found \"2\""},
      {"1 # 2", "expected an operator or the end of the expression, found \"#\""},
      {"1 + é", "expected an operand, found \"é\""},
      {"1 )", "expected an operator or the end of the expression, found \")\""},
      {"abs 1", "expected \"(\" after abs, found \"1\""},
      {"random(1, 2", "expected \",\" or \")\", found the end of the expression"},
      {"random(1 2)", "expected \",\" or \")\", found \"2\""},
      {"random(1)", "random takes 2 arguments, found 1"},
      {"random_zipfian(1, 2)", "random_zipfian takes 3 arguments, found 2"},
      {"permute(1)", "permute takes 2 or 3 arguments, found 1"},
      {"hash(1, 2, 3)", "hash takes 1 or 2 arguments, found 3"},
      {"least()", "least takes at least 1 argument, found 0"},
      {"9223372036854775808", "integer 9223372036854775808 out of range"},
      {"-9223372036854775809", "integer 9223372036854775809 out of range"},
      {"99999999999999999999", "integer 99999999999999999999 out of range"},
      {": a", "expected an operand, found \":\""},
      {"a", "unknown function \"a\""},
  };
  for (const Case& c : cases) {
    VarTable vars;
    auto p = compileExpr(c.text, vars, "f.sql:1");
    ASSERT_FALSE(p) << c.text;
    // The message carries no "f.sql:1", though the place was passed in.
    EXPECT_EQ(p.error(), c.message) << c.text;
  }
  // Nesting is bounded: deep enough for any real expression, refused
  // (not the end of the stack) past it, by parentheses, functions or
  // minus signs alike.
  const auto nested = [](int depth, const std::string& open, const std::string& close) {
    // With depth 2, "(" and ")" make "((1))", while "-" and "" make "--1".
    std::string t;
    for (int i = 0; i < depth; ++i) t += open;
    t += "1";
    for (int i = 0; i < depth; ++i) t += close;
    return t;
  };
  // The first pair spells out its type because the list takes its element type from it; bare
  // braces give nothing to deduce from.
  for (const auto& [open, close] :
       {std::pair<std::string, std::string>{"(", ")"}, {"abs(", ")"}, {"-", ""}}) {
    VarTable vars;
    EXPECT_TRUE(compileExpr(nested(900, open, close), vars, "f.sql:1")) << open;
    auto deep = compileExpr(nested(300000, open, close), vars, "f.sql:1");
    ASSERT_FALSE(deep) << open;
    EXPECT_EQ(deep.error(), "the expression nests more than 1000 deep") << open;
  }
}

// Each text compiles, even 1 / 0, and fails only when evaluated. The numbers sit just past a
// limit: 4611686018427387904 * 2 is 2^63, one above the largest int64_t, and 1e19 is beyond it as
// well. A zero divisor faults for doubles too, where plain floating point would give infinity.
TEST(ScriptExpr, Faults) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1 / 0", "division by zero"},
      {"1.0 / 0", "division by zero"},
      {"1 / 0.0", "division by zero"},
      {"5 % 0", "division by zero"},
      {"9223372036854775807 + 1", "integer out of range"},
      {"-9223372036854775808 - 1", "integer out of range"},
      {"4611686018427387904 * 2", "integer out of range"},
      {"-9223372036854775808 / -1", "integer out of range"},
      {"-(-9223372036854775808)", "integer out of range"},
      {"abs(-9223372036854775808)", "integer out of range"},
      {"5.5 % 2", "\"%\" takes integers only"},
      {"5 % :x", "\"%\" takes integers only"},
      {"random(5, 4)", "random: lower bound above upper bound"},
      {"random_zipfian(1, 10, 1.0)", "random_zipfian: parameter must be from 1.001 to 1000"},
      {"random_zipfian(1, 10, 1000.5)", "random_zipfian: parameter must be from 1.001 to 1000"},
      {"random_zipfian(5, 4, 2)", "random_zipfian: lower bound above upper bound"},
      {"random_exponential(1, 10, 0)", "random_exponential: parameter must be above 0"},
      {"random_exponential(1, 10, -1)", "random_exponential: parameter must be above 0"},
      {"random_gaussian(1, 10, 1.999)", "random_gaussian: parameter must be at least 2.0"},
      {"permute(1, 0)", "permute: size must be above 0"},
      {"permute(1, -5)", "permute: size must be above 0"},
      {"random(0, 1e300)", "random: a double argument beyond the integers"},
      {"hash(1e19)", "hash: a double argument beyond the integers"},
      {":u + 1", "variable \"u\" used before it is set"},
  };
  for (const Case& c : cases) {
    Fixture f;
    const Program p = f.compile(c.text);
    Value v;
    FaultInfo fault;
    ASSERT_FALSE(f.eval.evaluate(p, v, fault)) << c.text;
    EXPECT_EQ(faultText(fault, f.vars), c.message) << c.text;
  }
}

// Only a right-hand literal moves into the operator: 2 * :a still loads both and uses kMul. An
// integer sum that would overflow is left unfolded, like the division by zero, so that evaluation
// reports it. A double and an integer literal, as in 1.5 * 2, stay unfolded as well.
TEST(ScriptExpr, CompactProgram) {
  struct Case {
    const char* text;
    bool knowN;
    std::vector<Op> code;
    // Counts operands as if each were pushed, whatever was folded: 1 + (2 + (3 * 4)) - -(5) ends
    // as a single kInt, but 1, 2, 3 and 4 are pending together, hence 4.
    int depth;
  } cases[] = {
      // A literal right operand is the operator's own; N, once known, is a literal.
      {"random(0, :n / 10 - 1)",
       false,
       {Op::kInt, Op::kVar, Op::kDivK, Op::kSubK, Op::kRandom, Op::kEnd},
       3},
      {"random(0, :n / 10 - 1)", true, {Op::kInt, Op::kInt, Op::kRandom, Op::kEnd}, 3},
      // Literals on both sides are done at once, but not a division by zero.
      {"1 + (2 + (3 * 4)) - -(5)", false, {Op::kInt, Op::kEnd}, 4},
      {"1 / 0", false, {Op::kInt, Op::kDivK, Op::kEnd}, 2},
      {"9223372036854775807 + 1", false, {Op::kInt, Op::kAddK, Op::kEnd}, 2},
      {"2 * :a", false, {Op::kInt, Op::kVar, Op::kMul, Op::kEnd}, 2},
      {":a + (:a + (:a + :a))",
       false,
       {Op::kVar, Op::kVar, Op::kVar, Op::kVar, Op::kAdd, Op::kAdd, Op::kAdd, Op::kEnd},
       4},
      {"1.5 * 2", false, {Op::kDouble, Op::kMulK, Op::kEnd}, 2},
  };
  for (const Case& c : cases) {
    VarTable vars;
    vars.noteSet(vars.slot("a"));
    // Must come before compileExpr, which is where :n is replaced by its number.
    if (c.knowN) vars.knowN(1000);
    auto p = compileExpr(c.text, vars, "f.sql:1");
    ASSERT_TRUE(p) << c.text;
    std::vector<Op> ops;
    for (const Instr& in : p->code) ops.push_back(in.op);
    EXPECT_EQ(ops, c.code) << c.text;
    EXPECT_EQ(p->depth, c.depth) << c.text;
  }
  // The loop above compares operators only, so this checks the folded number itself: 1000 / 10 - 1
  // = 99, held in one kInt before the kEnd.
  VarTable vars;
  vars.knowN(1000);
  auto p = compileExpr(":n / 10 - 1", vars, "f.sql:1");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->code.size(), 2u);
  EXPECT_EQ(p->code[0].i, 99);
}

TEST(ScriptExpr, AssignKeepsValues) {
  // A variable keeps its value from one evaluation to the next.
  Fixture f;
  const Program p = f.compile(":a + 1");
  FaultInfo fault;
  // Each pass reads the slot that the previous one wrote: 7 becomes 8, 9, then 10.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.eval.assign(p, f.a, fault));
  EXPECT_EQ(f.eval.vars()[size_t(f.a)].i, 10);
}

TEST(ScriptExpr, VariablesNeverSet) {
  VarTable vars;
  // The built-ins pass checkUses with no noteSet of their own.
  ASSERT_TRUE(compileExpr(":n + :client", vars, "f.sql:1"));
  EXPECT_TRUE(vars.checkUses());
  vars.noteSet(vars.slot("a"));
  ASSERT_TRUE(compileExpr(":a + :y", vars, "f.sql:3"));
  ASSERT_TRUE(compileExpr(":y", vars, "f.sql:9"));
  auto bad = vars.checkUses();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "f.sql:3: variable \"y\" is never set");
}

}  // namespace
}  // namespace wrenmill
