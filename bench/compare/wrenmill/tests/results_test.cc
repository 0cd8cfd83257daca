#include "results.h"

#include <gtest/gtest.h>

namespace wrenmill {
namespace {

TEST(Throughput, Table) {
  struct Case {
    int64_t n, totalNs, want;
  } cases[] = {
      {0, 0, 0},            // no operations
      {10, 2500, 5000000},  // 2.5 us counts as 2 us
      {10, 500, 10000000},  // below 1 us counts as 1 us
      {1000, 1000000, 1000000},
      {3, 7000000, 428},  // truncated
      {50000, 287000000, 174216},
  };
  for (const Case& c : cases)
    EXPECT_EQ(throughput(c.n, c.totalNs), c.want) << c.n << "/" << c.totalNs;
}

}  // namespace
}  // namespace wrenmill
