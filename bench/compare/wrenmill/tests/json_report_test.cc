/*
 * Builds run results by hand, passes them to a JsonSink and checks the JSON document it returns.
 * Each test makes a sink from a run header, hands over whatever phases, totals or concurrent
 * result it needs, and then takes the document text. That text must first parse under
 * test::jsonTool; test::jsonGet then evaluates Python expressions on it, with the parsed document
 * as d. Between them the tests fix the key order, the units, and where a missing figure is null
 * rather than 0.
 */
#include "report/json_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testutil.h"

namespace wrenmill {
namespace {

// A phase's samples and a concurrent result, as the document shows them.
TEST(JsonSink, DocumentOfBothKinds) {
  // The flag in each setting marks a value written as a number: page_size "4096" comes out as
  // 4096, while journal_mode stays a string. The empty mmap_size becomes null.
  JsonSink sink(RunHeader{
      Flavour::kDurable,
      1000,
      {{"journal_mode", "WAL", false}, {"page_size", "4096", true}, {"mmap_size", "", false}}});
  std::vector<int64_t> samples;
  for (int64_t i = 1; i <= 10000; ++i) samples.push_back(i * 100);  // sorted already
  // 10000 operations in 2.5 ms make 4000000 per second. The microsecond figures drop the
  // remainder, so a median of 500100 ns shows as 500.
  WorkloadResult seed{"seed", 10000, 2'500'000, samples, std::nullopt};
  sink.workload(seed, samples);
  std::vector<int64_t> none;
  const WorkloadResult query{"query", 0, 0, none, WorkloadResult::Total{"rows", 0}};
  sink.workload(query, none);
  // A total of 0 rows must show as query_rows 0, distinct from the null of a run that was given no
  // totals.
  sink.totals(query);

  ConcurrentResult r;
  r.options.readers = 2;
  r.options.writers = 1;
  r.options.batch = 10;
  r.options.measureNs = 2'500'000'000;
  r.options.warmupNs = 0;
  r.readers.workers = 2;
  r.readers.operations = 3;
  r.readers.opsPerSec = 1;
  // The document's rate comes from the thousandths, 1200 giving 1.2, and not from the whole number
  // above.
  r.readers.opsPerSecMilli = 1'200;
  for (int64_t ns : {100, 200, 250}) r.readers.latency.record(ns);  // exact below 256 ns
  r.readers.busyWaits = 4;
  r.writers.workers = 1;
  r.writers.operations = 20;
  r.writers.transactions = 2;
  r.writers.rowsInserted = 10;
  // A single sample stands at every rank, so all the writer's percentiles and its maximum are 50,
  // though it counts 20 operations.
  r.writers.latency.record(50);
  r.readers.stats.engine.cacheHit = 7;
  r.readers.stats.engine.cacheMiss = 3;
  r.readers.stats.engine.fileReads = 5;
  r.readers.stats.engine.fileReadBytes = 20480;
  r.readers.stats.engine.vmSteps = 90;
  // CPU times are held in microseconds and written in seconds: 1500000 gives 1.5 and 20 gives
  // 2e-05.
  r.readers.stats.process.cpuUserUs = 1500000;
  r.readers.stats.process.cpuSysUs = 20;
  r.readers.stats.process.readBytes = -1;  // not given by the system
  r.readers.stats.process.writeBytes = 4096;
  r.walCheckpoints = true;
  r.checkpoints.count = 3;
  r.checkpoints.totalNs = 900;
  r.checkpoints.maxNs = 500;
  r.checkpoints.pageSize = 4096;
  // wal_max_bytes follows SQLite's WAL layout, a 32-byte file header and then a 24-byte header and
  // one page per frame: 32 + 2 * (24 + 4096) = 8272.
  r.checkpoints.maxFrames = 2;
  sink.concurrent(r);

  const std::string doc = sink.document();
  // Stops here with the text printed if the document does not parse, as every check below would
  // then fail for the same reason.
  ASSERT_EQ(test::jsonTool(doc).status, 0) << doc;
  // The result of each expression is compared as printed text. That fixes the order of keys and
  // the form of numbers too: 4000000 may not turn into 4000000.0, and a JSON null reads as None.
  struct Check {
    const char* expr;
    const char* want;
  } checks[] = {
      {"list(d)",
       "['engine', 'flavour', 'n', 'settings', 'workload', 'phases', 'query_rows', 'concurrent', "
       "'checkpoints']"},
      {"d['workload']",
       "{'keys': 'sequence', 'theta': None, 'key_seed': None, 'value_bytes': None, 'hotspot': "
       "None, 'payload_column': False, 'cold': False}"},
      {"d['engine']['name'], d['engine']['version'] == d['engine']['version'].strip()",
       "('SQLite', True)"},
      {"d['flavour'], d['n']", "('durable', 1000)"},
      {"d['settings']", "{'journal_mode': 'WAL', 'page_size': 4096, 'mmap_size': None}"},
      {"[p['name'] for p in d['phases']]", "['seed', 'query']"},
      // 10000 samples of 100 ns steps: rank len*q/10000, the value at it.
      {"d['phases'][0]",
       "{'name': 'seed', 'operations': 10000, 'ops_per_s': 4000000, 'p50_us': 500, "
       "'p99_us': 990, 'percentiles_ns': {'50': 500100, '90': 900100, '99': 990100, "
       "'99.9': 999100, '99.99': 1000000, 'max': 1000000}}"},
      // No operation, no sample: no percentile; the line's zeros stay.
      {"d['phases'][1]",
       "{'name': 'query', 'operations': 0, 'ops_per_s': 0, 'p50_us': 0, 'p99_us': 0, "
       "'percentiles_ns': None}"},
      {"d['query_rows']", "0"},
      {"{k: v for k, v in d['concurrent'].items() if k != 'roles'}",
       "{'seconds': 2.5, 'warmup': 0, 'workers': 'threads'}"},
      {"d['concurrent']['roles'][0]",
       "{'role': 'reader', 'workers': 2, 'operations': 3, 'ops_per_s': 1.2, 'percentiles_ns': "
       "{'50': "
       "200, "
       "'90': 250, '99': 250, '99.9': 250, '99.99': 250, 'max': 250}, 'busy_waits': 4, "
       "'busy_failures': 0, 'engine_stats': {'cache_hit': 7, 'cache_miss': 3, 'file_reads': 5, "
       "'file_read_bytes': 20480, 'cache_write': 0, "
       "'cache_spill': 0, 'cache_used_bytes': 0, 'lookaside_used': 0, 'lookaside_misses': 0, "
       "'fullscan_steps': 0, 'sorts': 0, 'vm_steps': 90}, 'process': {'cpu_user_s': 1.5, "
       "'cpu_sys_s': 2e-05, 'read_bytes': None, 'write_bytes': 4096, 'voluntary_switches': 0, "
       "'involuntary_switches': 0}}"},
      {"d['concurrent']['roles'][1]",
       "{'role': 'writer', 'workers': 1, 'operations': 20, 'ops_per_s': 0, 'percentiles_ns': "
       "{'50': 50, "
       "'90': 50, '99': 50, '99.9': 50, '99.99': 50, 'max': 50}, 'busy_waits': 0, 'busy_failures': "
       "0, 'engine_stats': {'cache_hit': 0, 'cache_miss': 0, 'file_reads': 0, "
       "'file_read_bytes': 0, 'cache_write': 0, 'cache_spill': 0, "
       "'cache_used_bytes': 0, 'lookaside_used': 0, 'lookaside_misses': 0, 'fullscan_steps': 0, "
       "'sorts': 0, 'vm_steps': 0}, 'process': {'cpu_user_s': 0, 'cpu_sys_s': 0, 'read_bytes': 0, "
       "'write_bytes': 0, 'voluntary_switches': 0, 'involuntary_switches': 0}, "
       "'batch': 10, 'transactions': 2, 'rows_inserted': 10}"},
      {"d['checkpoints']", "{'count': 3, 'total_ns': 900, 'max_ns': 500, 'wal_max_bytes': 8272}"},
  };
  for (const Check& c : checks) EXPECT_EQ(test::jsonGet(doc, c.expr), c.want) << c.expr;
}

TEST(JsonSink, RoleWithNoOperationHasNoPercentiles) {
  JsonSink sink(RunHeader{Flavour::kDurable, 100, {}});
  ConcurrentResult r;
  r.options.readers = 2;
  r.options.writers = 1;
  r.readers.workers = 2;
  // The readers waited but completed nothing, so no latency is recorded for them. Their
  // percentiles must be null, since zeros would look like very fast operations.
  r.readers.busyWaits = 43;
  r.writers.workers = 1;
  r.writers.operations = 1;
  r.writers.transactions = 1;
  r.writers.latency.record(90);
  sink.concurrent(r);
  const std::string doc = sink.document();
  ASSERT_EQ(test::jsonTool(doc).status, 0) << doc;
  EXPECT_EQ(
      test::jsonGet(
          doc,
          "[(x['role'], x['operations'], x['percentiles_ns']) for x in d['concurrent']['roles']]"),
      "[('reader', 0, None), ('writer', 1, {'50': 90, '90': 90, '99': 90, '99.9': 90, '99.99': 90, "
      "'max': 90})]");
}

TEST(JsonSink, DetailedRolesAddTheirKeys) {
  JsonSink sink(RunHeader{Flavour::kMemory, 100, {}});
  ConcurrentResult r;
  r.options.readers = 1;
  r.options.writers = 1;
  // The rate is held in units of a billionth of an operation per second: 1'000'000'000'000 here is
  // target_ops_per_s 1000 in the document.
  r.options.load.readerRate = 1'000'000'000'000;
  r.options.load.arrivals = Arrivals::kPoisson;
  r.readers.workers = 1;
  r.readers.operations = 1;
  r.readers.latency.record(200);
  r.readers.targetRate = r.options.load.readerRate;
  r.readers.saturated = false;
  auto rd = std::make_shared<RoleDetail>();
  rd->service.record(150);
  // The reader's figures agree with each other: 50 ns late and 150 ns of service make up the 200
  // ns latency recorded above.
  rd->lateness.record(50);
  r.readers.detail = rd;
  r.writers.workers = 1;
  r.writers.detail = std::make_shared<RoleDetail>();  // nothing completed, no rate
  sink.concurrent(r);
  const std::string doc = sink.document();
  ASSERT_EQ(test::jsonTool(doc).status, 0) << doc;
  const std::string p = "{'50': 150, '90': 150, '99': 150, '99.9': 150, '99.99': 150, 'max': 150}";
  // The concurrent part in DocumentOfBothKinds, where no rate is set, has no such key.
  EXPECT_EQ(test::jsonGet(doc, "d['concurrent']['arrivals']"), "poisson");
  // The rate's four keys last of the reader's; the writer's own four
  // (where its transactions' time went) after them.
  const std::string roles = "d['concurrent']['roles']";
  // The slices test position as well as value. [-4:] takes the reader's last four keys; [-8:-4]
  // takes the writer's four before its own last ones, which must be present but null, as it has no
  // rate and no samples.
  EXPECT_EQ(test::jsonGet(doc, "[[(k, x[k]) for k in list(x)[-4:]] for x in [" + roles +
                                   "[0]]] + [[(k, " + roles + "[1][k]) for k in list(" + roles +
                                   "[1])[-8:-4]]]"),
            "[[('target_ops_per_s', 1000), ('saturated', False), ('service_percentiles_ns', " + p +
                "), ('lateness_percentiles_ns', {'50': 50, '90': 50, '99': 50, '99.9': 50, "
                "'99.99': 50, 'max': 50})], [('target_ops_per_s', None), ('saturated', None), "
                "('service_percentiles_ns', None), ('lateness_percentiles_ns', None)]]");
  // busy_snapshot is a count, so it stays 0 where the percentiles, having no sample, are null.
  EXPECT_EQ(test::jsonGet(doc, "[(k, " + roles + "[1][k]) for k in list(" + roles + "[1])[-4:]]"),
            "[('lock_wait_percentiles_ns', None), ('statements_percentiles_ns', None), "
            "('commit_percentiles_ns', None), ('busy_snapshot', 0)]");
}

TEST(JsonSink, OpsPerSecondIsADecimal) {
  // A workload of one or two slow operations is not 0 per second: the
  // figure keeps its thousandths, its whole part the line's.
  struct Case {
    // The rate is count over elapsed time to three decimals: 3 operations in 7 ms give 428.571. A
    // zero elapsed time must give 0, and whole rates carry no ".0".
    int64_t count, elapsedNs;
    const char* want;
  } cases[] = {
      {1, 2'000'000'000, "0.5"},     {2, 1'500'000'000, "1.333"},
      {3, 7'000'000, "428.571"},     {0, 0, "0"},
      {10000, 2'500'000, "4000000"},
  };
  for (const Case& c : cases) {
    JsonSink sink(RunHeader{Flavour::kDurable, 2, {}});
    // The samples are 1000 ns in every case, so they cannot be the source of the differing rates;
    // those come from the count and elapsed time.
    std::vector<int64_t> samples(size_t(c.count), 1000);
    sink.workload(WorkloadResult{"write", c.count, c.elapsedNs, samples, std::nullopt}, samples);
    const std::string doc = sink.document();
    ASSERT_EQ(test::jsonTool(doc).status, 0) << doc;
    EXPECT_EQ(test::jsonGet(doc, "repr(d['phases'][0]['ops_per_s'])"), c.want) << c.count;
  }
}

TEST(JsonSink, RunOfTheFourWorkloadsHasNoConcurrentPart) {
  // Nothing is handed to this sink, yet the document keeps all its keys: the phases are an empty
  // list, the settings an empty object, and the other parts null.
  JsonSink sink(RunHeader{Flavour::kMemory, 0, {}});
  const std::string doc = sink.document();
  ASSERT_EQ(test::jsonTool(doc).status, 0) << doc;
  EXPECT_EQ(
      test::jsonGet(
          doc, "d['phases'], d['query_rows'], d['concurrent'], d['checkpoints'], d['settings']"),
      "([], None, None, None, {})");
}

}  // namespace
}  // namespace wrenmill
