// wrenmill: times seed inserts, point reads, multi-row queries and mixed
// writes against SQLite, one implicit transaction per statement, and prints
// one result line per workload; or, with readers, writers or clients asked
// for, runs them together on the seeded store and prints a line per role.
// With --check it stops before creating anything and prints the run it
// would make (check.h).
//
// Path of a run, one way: arguments (cli.h, options.h) -> configuration
// (config.h, settings.h) -> store (fresh_store.h, bench_store.h, store.h) -> workloads
// (workloads.h), or after the seed the workers (concurrent.h, worker_conn.h,
// worker_hooks.h), both running each workload's one operation
// (operations.h, rules.h) -> results (results.h) -> report (report.h,
// json_report.h, json_writer.h, sample_file.h). Any failure on the way is
// one fatal line (output.h).
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench_store.h"
#include "check.h"
#include "cli.h"
#include "concurrent.h"
#include "config.h"
#include "counting_vfs.h"
#include "engine.h"
#include "fresh_store.h"
#include "json_report.h"
#include "keys.h"
#include "output.h"
#include "payload.h"
#include "progress.h"
#include "report.h"
#include "rules.h"
#include "sample_file.h"
#include "samples.h"
#include "worker_conn.h"
#include "worker_hooks.h"
#include "workloads.h"

using namespace wrenmill;

namespace {

// The workers (readers, writers, clients) on the seeded store, `primary` its main
// connection. That connection keeps an in-memory store alive while worker
// threads run; worker processes must not share its file locks, so it is
// closed before they are forked. Worker processes that end together may
// each see another's connection still open and leave the write-ahead log
// behind, so once they are gone one connection is opened and closed
// alone: as the last one, it folds the log back into the store, as after
// a run of threads.
ConcurrentResult runWorkers(const RunConfig& config, BenchStore& primary, const Seeded& seeded,
                            int64_t storeLimit) {
  const ConcurrentOptions& o = *config.concurrent;
  if (o.processes) primary.db.close();
  const WorkerStore store{[&] { return openWorkerConn(config.storeFile, config.settings); }, seeded,
                          storeLimit};
  Result<ConcurrentResult> r = runConcurrent(o, store);
  if (!r) fatal(r.error().text());
  if (o.processes) {
    Result<StoreConn> last = store.open();
    if (!last) fatal(last.error().text());
  }
  return std::move(*r);
}

// "2 readers, 1 writer": the concurrent run on the progress line.
std::string workersText(const ConcurrentOptions& o) {
  auto some = [](int n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
  };
  if (o.readers == 0) return some(o.writers, "writer");
  if (o.writers == 0) return some(o.readers, "reader");
  return some(o.readers, "reader") + ", " + some(o.writers, "writer");
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: a standard descriptor closed by the caller
  // must not become the samples file or the store.
  if (!reserveStandardDescriptors()) {
    writeAll(2, "wrenmill: cannot open /dev/null in place of a closed standard descriptor\n");
    return 1;
  }
  // A closed pipe on standard output becomes a write error with its own
  // fatal line, not a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Before any connection: the engine's file reads are counted on every
  // run.
  if (Status s = installCountingVfs(); !s.ok()) {
    writeAll(2, "wrenmill: " + s.error().text() + "\n");
    return 1;
  }

  Args args;
  switch (parseArgs(argc, argv, args)) {
    case Command::kRun:
      break;
    case Command::kUsage:
      writeAll(2, std::string(kUsage) + "\n");
      return 2;
    case Command::kBadValue:
      writeAll(2, "wrenmill: " + escapeControls(args.problem) + "\n");
      return 2;
    case Command::kLateOption:
    case Command::kNotOption:
      writeAll(2, std::string(kUsage) + "\n");
      writeAll(2, "wrenmill: " + escapeControls(args.problem) + "\n");
      return 2;
    case Command::kQuestionMark:
      fatal("store directory must not contain \"?\"");
    case Command::kHelp:
      emitLine(helpText());
      return 0;
    case Command::kVersion:
      emitLine(std::string("wrenmill " WRENMILL_VERSION " (SQLite ") + sqlite3_libversion() +
               ")\n");
      return 0;
    case Command::kEngine:
      emitLine(engineText());
      return 0;
  }

  // Notes first: a run that goes on may not be the one meant.
  for (const std::string& note : argNotes(args, argv[args.countArg])) writeAll(2, note);
  if (args.config.flavour == Flavour::kDurable) {
    if (std::string note = filesystemNote(args.dir); !note.empty()) writeAll(2, note);
  }

  Result<RunConfig> made = makeConfig(args, std::getenv(kSettingsVar), std::getenv(kSamplesVar));
  // Settings that cannot go with the options asked for are refused like an
  // option value: one line, status 2.
  if (!made && made.error().kind == ErrorKind::kRefused) {
    writeAll(2, "wrenmill: " + escapeControls(made.error().text()) + "\n");
    return 2;
  }
  const RunConfig config = must(std::move(made));
  const bool durable = config.flavour == Flavour::kDurable;
  const char* samplesPath = config.samplesPath ? config.samplesPath->c_str() : nullptr;
  if (samplesPath != nullptr && config.concurrent)
    writeAll(
        2,
        "wrenmill: note: WRENMILL_SAMPLES receives the seed's samples only: a concurrent run's "
        "workers keep their latencies as histograms, given in the result\n");

  // The settings are checked (above), and room for every sample taken,
  // before anything is created: a bad setting, a samples path that names
  // the store, or a count too large for this machine leaves no file behind.
  if (samplesPath != nullptr && durable && namesStoreFile(samplesPath, config.storeFile))
    fatal(std::string("cannot write samples to ") + samplesPath +
          ": it names the store or one of its companion files");
  // In memory the payloads grow the store; they and the key tables take
  // memory of their own.
  const uint64_t payloadPerOp =
      config.valueBytes ? payloadBytesPerOp(*config.valueBytes, memoryPageSize()) : 0;
  // A preset mix's own distribution, when the clients draw one apart from
  // the run's keys.
  const KeyChoice* clientKeys = config.concurrent && config.concurrent->load.clients > 0 &&
                                        config.concurrent->clientKeys.kind != config.keys.kind
                                    ? &config.concurrent->clientKeys
                                    : nullptr;
  const uint64_t tables =
      KeyDraw::tableBytes(config.keys, keyModulus(config.n)) +
      (clientKeys ? KeyDraw::tableBytes(*clientKeys, keyModulus(config.n)) : 0) +
      (config.valueBytes ? uint64_t(config.valueBytes->max + PayloadPool::kSpread) : 0);
  if (!durable) must(checkMemoryRun(config.n, samplesPath != nullptr, payloadPerOp, tables));
  must(checkBuffers(config.n, samplesPath != nullptr));
  // --check: the last check is the one creating the store would make.
  if (config.check) {
    if (durable) must(checkStoreFile(config.storeFile));
    emitLine(checkDocument(config) + "\n");
    return 0;
  }
  SampleBuf per;     // latency samples of the current workload, room for N
  SampleBuf sorted;  // the copy the reporter sorts while samples are kept, room for N
  SampleFile kept;   // every sample of the run, when WRENMILL_SAMPLES names a file
  must(per.reserve(config.n));
  // The key distribution's tables, built once over the seed's keys.
  std::optional<KeyDraw> keys;
  if (config.keys.kind != KeyKind::kSequence)
    keys.emplace(must(KeyDraw::make(config.keys, keyModulus(config.n))));
  std::optional<KeyDraw> mixDraw;
  if (clientKeys) mixDraw.emplace(must(KeyDraw::make(*clientKeys, keyModulus(config.n))));
  // The payloads' bytes, filled once.
  std::optional<PayloadPool> payload;
  if (config.valueBytes) payload.emplace(must(PayloadPool::make(*config.valueBytes)));
  if (samplesPath != nullptr) {
    must(sorted.reserve(config.n));
    // Ctrl-C, SIGTERM or SIGHUP leave no samples file half written.
    removePendingFileOnSignals();
    must(kept.open(samplesPath));
  }

  // The main connection's checkpoints, counted for the JSON document of a
  // durable run of the four workloads; outlives the connection.
  CheckpointCount checkpoints;

  // A durable run opens only a store it has just created.
  if (durable) must(createStoreFile(config.storeFile));
  Result<BenchStore> opened = openBenchStore(config.storeFile, config.settings, payload.has_value(),
                                             config.keys.kind == KeyKind::kLatest);
  if (!opened && opened.error().kind == ErrorKind::kSetting)
    fatal(settingsErrorOf(config, opened.error()).text());
  BenchStore store = must(std::move(opened));
  // In memory the writers grow the shared store past what the memory check
  // counted: bounded (samples.h), a long run ends with one line naming the
  // limit. The seed's need is inside it.
  int64_t storeLimit = 0;
  if (config.concurrent && !durable) {
    const int64_t engine = must(memoryStoreSizeLimit(store.db.handle(), -1));
    storeLimit = must(memoryStoreSizeLimit(
        store.db.handle(), int64_t(storeLimitFor(config.n, samplesPath != nullptr, physicalMemory(),
                                                 uint64_t(engine), payloadPerOp))));
  }

  // The settings are read back now, from the main connection: workers'
  // hooks replace what some of them report.
  TextSink text(config.stats);
  std::optional<JsonSink> json;
  if (config.json)
    json.emplace(RunHeader{config.flavour, config.n, must(readSettings(store.db.handle())),
                           config.keys, config.valueBytes, config.cold});
  // The hook does what the automatic checkpoint does; the text lines'
  // run keeps the engine's own.
  const bool countCheckpoints = json && durable && !config.concurrent &&
                                installCheckpointCount(store.db.handle(), checkpoints);
  Reporter reporter(json ? static_cast<ResultSink&>(*json) : text,
                    samplesPath != nullptr ? &kept : nullptr,
                    samplesPath != nullptr ? &sorted : nullptr);
  // Under callgrind each workload's timed loop is its own dump (marked in
  // workloads.cc); its counters and its reporting fall outside.
  // On a terminal, a line on standard error while a workload runs long.
  ProgressLine progress;
  Seeded seeded;  // what the seed leaves for the workloads or workers after it
  progress.begin("seed", seedOps(config.n), per);
  const WorkloadResult seedRes =
      runSeed(store, config.n, per, seeded, payload ? &*payload : nullptr);
  seeded.keys = keys ? &*keys : nullptr;
  seeded.clientKeys = mixDraw ? &*mixDraw : nullptr;
  progress.end();
  must(reporter.report(seedRes));
  // --cold: before each workload after the seed (before the workers of a
  // concurrent run), nothing of the store cached; the main connection's
  // checkpoint count goes on on the reopened one.
  auto startCold = [&] {
    if (!config.cold) return;
    must(reopenCold(store, config.storeFile, config.settings));
    if (countCheckpoints) installCheckpointCount(store.db.handle(), checkpoints);
  };
  if (config.concurrent) {
    startCold();
    const ConcurrentOptions& o = *config.concurrent;
    progress.beginTimed(workersText(o), std::chrono::nanoseconds(o.warmupNs + o.measureNs));
    const ConcurrentResult done = runWorkers(config, store, seeded, storeLimit);
    progress.end();
    if (std::string note = idleWorkersNote(done); !note.empty()) writeAll(2, note);
    if (std::string note = fewUnitsNote(done); !note.empty()) writeAll(2, note);
    reporter.report(done);
  } else {
    if (config.workloads.read) {
      startCold();
      progress.begin("read", readOps(config.n), per);
      const WorkloadResult readRes = runRead(store, seeded, config.n, per);
      progress.end();
      must(reporter.report(readRes));
    }
    if (config.workloads.query) {
      startCold();
      progress.begin("query", queryOps(config.n), per);
      const WorkloadResult queried = runQuery(store, seeded, config.n, per);
      progress.end();
      must(reporter.report(queried));
    }
    if (config.workloads.write) {
      startCold();
      progress.begin("write", writeOps(config.n), per);
      const WorkloadResult written = runWrite(store, seeded, config.n, per);
      progress.end();
      must(reporter.report(written));
    }
  }

  store.db.close();
  must(kept.commit());
  if (countCheckpoints) json->checkpoints(checkpoints);
  reporter.finish();
  return 0;
}
