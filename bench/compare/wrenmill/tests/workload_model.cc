/*
 * Replays the workload's arithmetic on a map ordered by id, then renders it as text rows that
 * compare directly with query results. One seed model serves both as the starting state of the
 * full-run model and as the yardstick of the prefix check, which counts the stored items and
 * rebuilds exactly that many.
 */
#include "workload_model.h"

#include <gtest/gtest.h>

#include <map>

#include "shape/rules.h"
#include "testutil.h"

namespace wrenmill::test {
namespace {

Rows toRows(const std::map<int64_t, std::vector<int64_t>>& items) {
  Rows rows;
  for (const auto& [id, item] : items)
    rows.push_back({std::to_string(id), std::to_string(item[0]), std::to_string(item[1]),
                    std::to_string(item[2])});
  return rows;
}

std::map<int64_t, std::vector<int64_t>> seedMap(int64_t n, int64_t count) {
  const int64_t kmod = keyModulus(n);
  std::map<int64_t, std::vector<int64_t>> items;  // id -> k, v, bucket
  // Bucket ids start at 1 and change after each hundred: item 100 is in bucket 1, item 101 in
  // bucket 2.
  for (int64_t i = 1; i <= count; ++i) items[i] = {i % kmod, itemValue(i), (i - 1) / 100 + 1};
  return items;
}

}  // namespace

Rows seedItems(int64_t n, int64_t count) { return toRows(seedMap(n, count)); }

Rows expectedItems(int64_t n) {
  const int64_t kmod = keyModulus(n);
  const int64_t buckets = (n + 99) / 100;
  auto items = seedMap(n, n);
  int64_t next = n + 1, s = 99;
  for (int64_t i = 0; i < n / 2; ++i) {
    if (i % 2 == 0) {
      items[next++] = {i + 2000000, itemValue(i), buckets};
    } else {
      // The state advances only on odd steps, so inserts use up no key.
      s = lcgNext(s);
      const int64_t key = s % kmod;
      for (auto& [id, item] : items) {  // the first item of the key, by id
        if (item[0] == key) {
          // The sum is not reduced modulo 1000: 999 becomes 1000.
          ++item[1];
          break;
        }
      }
    }
  }
  return toRows(items);
}

int64_t checkSeedPrefix(const std::string& dbPath, int64_t n) {
  if (!exists(dbPath)) return 0;      // stopped before the store was created
  Db db(dbPath, /*readOnly=*/false);  // read-write: the log may need recovery
  EXPECT_EQ(db.rows("PRAGMA integrity_check"), (Rows{{"ok"}})) << dbPath;
  if (db.rows("SELECT 1 FROM sqlite_master WHERE name = 'items'").empty()) return 0;
  const int64_t k = db.scalar("SELECT count(*) FROM items");
  // The bucket check below accepts one or two buckets for 100 items, but only two for 150.
  const int64_t m = db.scalar("SELECT count(*) FROM buckets");
  EXPECT_EQ(db.rows("SELECT id, k, v, bucket FROM items ORDER BY id"), seedItems(n, k))
      << "K=" << k;
  Rows buckets;
  for (int64_t b = 0; b < m; ++b)
    buckets.push_back({std::to_string(b + 1), std::string("b").append(std::to_string(b))});
  EXPECT_EQ(db.rows("SELECT id, tag FROM buckets ORDER BY id"), buckets);
  // Each bucket is inserted just before its first item.
  EXPECT_TRUE(m == (k + 99) / 100 || m == k / 100 + 1) << "K=" << k << " buckets=" << m;
  return k;
}

}  // namespace wrenmill::test
