// What one evaluation of a \set expression costs, for callgrind:
//
//   valgrind --tool=callgrind wrenmill_script_eval_cost EXPR COUNT [N]
//
// evaluates EXPR COUNT times (N, when given, known when it is parsed, as
// a run knows it); the difference between two counts' instructions,
// divided by the difference of the counts, is one evaluation's cost.
// EXPR "draw" is the bare draw of random(0, N / 10 - 1) instead.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/script_file.h"

int main(int argc, char** argv) {
  using namespace wrenmill;
  if (argc < 3) {
    std::fputs("usage: wrenmill_script_eval_cost EXPR|draw COUNT [N]\n", stderr);
    return 2;
  }
  const std::string expr = argv[1];
  const bool drawOnly = expr == "draw";
  const long count = std::atol(argv[2]);
  const int64_t n = argc > 3 ? std::atoll(argv[3]) : 1000000;
  VarTable vars;
  if (argc > 3) vars.knowN(n);
  auto s = parseScript("\\set k " + (drawOnly ? std::string("1") : expr) + "\n", "cost.sql", vars);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().c_str());
    return 2;
  }
  ScriptEval e(vars.size(), evalDepth(std::span(&*s, 1)), n, 0, 1);
  const ScriptCommand& c = s->commands[0];
  FaultInfo f;
  int64_t sum = 0;
  for (long i = 0; i < count; ++i) {
    if (drawOnly) {
      sum += e.random().uniform(0, n / 10 - 1);
    } else if (e.assign(c.expr, c.slot, f)) {
      sum += e.vars()[size_t(c.slot)].i;
    } else {
      std::fprintf(stderr, "%s\n", faultText(f, vars).c_str());
      return 1;
    }
  }
  std::printf("%lld\n", static_cast<long long>(sum));
  return 0;
}
