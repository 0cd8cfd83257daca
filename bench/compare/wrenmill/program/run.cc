#include "program/run.h"

#include <chrono>
#include <string>

#include "base/output.h"
#include "program/startup.h"
#include "shape/rules.h"
#include "store/db_copy.h"
#include "store/fresh_store.h"
#include "store/worker_conn.h"
#include "workloads/concurrent.h"
#include "workloads/script_run.h"
#include "workloads/workloads.h"

namespace wrenmill {

Run::Run(const RunConfig& config)
    : config_(config),
      durable_(config.flavour == Flavour::kDurable),
      samplesPath_(config.samplesPath ? config.samplesPath->c_str() : nullptr),
      text_(config.stats) {
  reserveMemory();
  openStore();
  openReport();
}

void Run::reserveMemory() {
  must(per_.reserve(config_.n));
  if (config_.keys.kind != KeyKind::kSequence)
    keys_.emplace(must(KeyDraw::make(config_.keys, keyModulus(config_.n))));
  if (const KeyChoice* mix = clientKeyChoice(config_))
    clientKeys_.emplace(must(KeyDraw::make(*mix, keyModulus(config_.n))));
  if (config_.valueBytes) payload_.emplace(must(PayloadPool::make(*config_.valueBytes)));
  if (samplesPath_ != nullptr) {
    must(sorted_.reserve(config_.n));
    // Ctrl-C, SIGTERM or SIGHUP leave no samples file half written.
    removePendingFileOnSignals();
    must(kept_.open(samplesPath_));
  }
}

void Run::openStore() {
  if (config_.loaded) return openScriptStore();
  // A durable run opens only a store it has just created.
  if (durable_) must(createStoreFile(config_.storeFile));
  Result<BenchStore> opened =
      openBenchStore(config_.storeFile, config_.settings, payload_.has_value(),
                     config_.keys.kind == KeyKind::kLatest);
  if (!opened && opened.error().kind == ErrorKind::kSetting)
    fatal(settingsErrorOf(config_, opened.error()).text());
  store_.emplace(must(std::move(opened)));
  // In memory the writers grow the shared store past what the memory check
  // counted: bounded (samples.h), a long run ends with one line naming the
  // limit. The seed's need is inside it.
  if (config_.concurrent && !durable_) {
    sqlite3* db = store_->db.handle();
    const int64_t engine = must(memoryStoreSizeLimit(db, -1));
    storeLimit_ = must(memoryStoreSizeLimit(
        db, int64_t(storeLimitFor(config_.n, samplesPath_ != nullptr, physicalMemory(),
                                  uint64_t(engine), payloadPerOp(config_)))));
  }
}

// A script run's store: empty, or a copy of --db; the built-in schema is
// not made. A --db that cannot be read is refused before anything is
// created.
void Run::openScriptStore() {
  if (config_.dbFile) must(checkDatabase(*config_.dbFile));
  if (durable_) must(createStoreFile(config_.storeFile));
  Result<StoreConn> opened = config_.dbFile
                                 ? openCopy(*config_.dbFile, config_.storeFile, config_.settings)
                                 : StoreConn::open(config_.storeFile, config_.settings);
  if (!opened && opened.error().kind == ErrorKind::kSetting)
    fatal(settingsErrorOf(config_, opened.error()).text());
  store_.emplace(BenchStore{must(std::move(opened)), Statements{}});
}

void Run::openReport() {
  // The settings are read back now, from the main connection: workers'
  // hooks replace what some of them report.
  if (config_.json)
    json_.emplace(RunHeader{config_.flavour, config_.n, must(readSettings(store_->db.handle())),
                            config_.keys, config_.valueBytes, config_.cold});
  // The hook does what the automatic checkpoint does; the text lines'
  // run keeps the engine's own.
  countCheckpoints_ = json_ && durable_ && !config_.concurrent &&
                      installCheckpointCount(store_->db.handle(), checkpoints_);
  reporter_.emplace(json_ ? static_cast<ResultSink&>(*json_) : text_,
                    samplesPath_ != nullptr ? &kept_ : nullptr,
                    samplesPath_ != nullptr ? &sorted_ : nullptr);
  progress_.emplace();
}

void Run::workloads() {
  if (config_.loaded) return runScripts();
  // Under callgrind each workload's timed loop is its own dump (marked in
  // workloads.cc); its counters and its reporting fall outside.
  seeded_.keys = keys_ ? &*keys_ : nullptr;
  seeded_.clientKeys = clientKeys_ ? &*clientKeys_ : nullptr;
  // A concurrent run's workers follow the seed alone.
  const WorkloadChoice choice =
      config_.concurrent ? WorkloadChoice{false, false, false} : config_.workloads;
  WorkloadArgs on{*store_, seeded_, payload_ ? &*payload_ : nullptr, config_.n, per_};
  for (const Workload& w : kWorkloads) {
    if (!chosen(w, choice)) continue;
    if (w.chosen != nullptr) startCold();
    progress_->begin(w.name, w.operations(config_.n), per_);
    const WorkloadResult r = w.run(w, on);
    progress_->end();
    must(reporter_->report(r));
  }
  if (config_.concurrent) runWorkers();
}

// The init script, then the scripts' units; each script's line (and with
// --statements its statements' lines) as the workloads' are reported.
void Run::runScripts() {
  const LoadedScripts& l = *config_.loaded;
  sqlite3* db = store_->db.handle();
  if (l.init) {
    const InitResult r = runInit(db, *l.init, l.initVars, config_.n, config_.keys.seed);
    if (json_)
      json_->extra("init", initJson(r));
    else
      emitLine(initLine(r));
  }
  if (l.scripts.empty()) return;
  ScriptRun scripts(db, l.scripts, l.vars, config_.n, config_.keys.seed);
  progress_->begin("scripts", config_.n, per_);
  scripts.run();
  progress_->end();
  for (size_t i = 0; i < scripts.scripts(); ++i) {
    const WorkloadResult r = scripts.result(i);
    must(reporter_->report(r));
    if (!json_ && config_.statements) {
      for (const ScriptStatement& s : scripts.statements(i)) emitLine(statementLine(s));
    }
  }
  if (json_) json_->extra("statements", statementsJson(scripts.allStatements()));
}

void Run::startCold() {
  if (!config_.cold) return;
  must(reopenCold(*store_, config_.storeFile, config_.settings));
  if (countCheckpoints_) installCheckpointCount(store_->db.handle(), checkpoints_);
}

// The workers (readers, writers, clients) on the seeded store. The main
// connection keeps an in-memory store alive while worker threads run;
// worker processes must not share its file locks, so it is closed before
// they are forked. Worker processes that end together may each see
// another's connection still open and leave the write-ahead log behind, so
// once they are gone one connection is opened and closed alone: as the
// last one, it folds the log back into the store, as after a run of
// threads.
void Run::runWorkers() {
  startCold();
  const ConcurrentOptions& o = *config_.concurrent;
  progress_->beginTimed(workersText(o), std::chrono::nanoseconds(o.warmupNs + o.measureNs));
  if (o.processes) store_->db.close();
  const RunConfig& config = config_;
  const WorkerStore store{[&] { return openWorkerConn(config.storeFile, config.settings); },
                          seeded_, storeLimit_};
  Result<ConcurrentResult> r = runConcurrent(o, store);
  if (!r) fatal(r.error().text());
  if (o.processes) {
    Result<StoreConn> last = store.open();
    if (!last) fatal(last.error().text());
  }
  progress_->end();
  if (std::string note = idleWorkersNote(*r); !note.empty()) writeAll(2, note);
  if (std::string note = fewUnitsNote(*r); !note.empty()) writeAll(2, note);
  reporter_->report(*r);
}

void Run::finish() {
  store_->db.close();
  must(kept_.commit());
  if (countCheckpoints_) json_->checkpoints(checkpoints_);
  reporter_->finish();
}

}  // namespace wrenmill
