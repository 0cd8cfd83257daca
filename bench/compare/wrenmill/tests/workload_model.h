// What the workload leaves in a store, computed independently of the
// program's phases, for checking stores read back from disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wrenmill::test {

using Rows = std::vector<std::vector<std::string>>;

// Items (id, k, v, bucket) after a complete run of n operations, write
// phase included.
Rows expectedItems(int64_t n);

// Items (id, k, v, bucket) after the first `count` seed inserts of a run
// of n.
Rows seedItems(int64_t n, int64_t count);

// Checks a store left by a run of n that may have stopped anywhere in its
// seed phase: intact, and holding exactly the first K items and the
// buckets they need (plus, possibly, the next bucket); returns K.
int64_t checkSeedPrefix(const std::string& dbPath, int64_t n);

}  // namespace wrenmill::test
