// The single run of the user's scripts (--script, --init): the init script
// once on the fresh store, then N units, each drawing its script with
// probability proportional to its weight from the run's seeded stream
// (the draw outside the sample), each unit's commands in order on the main
// connection. The statements are prepared once, in order, before any timer;
// every sample lives in memory reserved beforehand, so the timed loop
// allocates nothing. A failure is fatal, as the built-in workloads' are.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "args/config.h"
#include "args/samples.h"
#include "measure/stats.h"
#include "results/results.h"

namespace wrenmill {

// What the init script did: its statements run and its time.
struct InitResult {
  int64_t statements = 0;
  int64_t elapsedNs = 0;
};

// Runs `init` once on `db`, each statement prepared as it comes (so that
// one may use a table an earlier one created); its \set lines draw from
// `keySeed`. The first fault is fatal, naming its file and line.
InitResult runInit(sqlite3* db, const Script& init, const VarTable& vars, int64_t n,
                   uint64_t keySeed);

// "init <statements> <seconds>\n".
std::string initLine(const InitResult& r);

// One statement of a script as prepared, with its figures.
struct ScriptStatement {
  const Script* script = nullptr;
  const ScriptCommand* command = nullptr;
  sqlite3_stmt* stmt = nullptr;  // owned: finalized by ScriptRun
  std::vector<int> slots;        // each parameter's variable
  bool write = false;            // not read-only: its rows are the rows it changed
  SampleBuf samples;             // one per execution, ns
  int64_t rows = 0;              // returned, or changed for a write
  int64_t busy = 0;              // SQLITE_BUSY met (a single run has no other connection)
  int64_t vmSteps = 0, fullscanSteps = 0, sorts = 0;  // the engine's statement counters
  std::string label;                                  // "orders:12"
};

// The document's "statements": [{script, file, line, sql, operations,
// percentiles_ns, rows, busy, vm_steps, fullscan_steps, sorts}].
std::string statementsJson(std::span<const ScriptStatement> statements);

// The init's member of the JSON document: {"statements": S, "seconds": T}.
std::string initJson(const InitResult& r);

// "statement orders:12 <count> <p50 us> <p99 us>\n", its samples sorted.
std::string statementLine(const ScriptStatement& s);

class ScriptRun {
 public:
  // Prepares every statement of `scripts` on `db`, in order; a statement
  // the engine cannot prepare, or a parameter without a variable, is fatal
  // (status 1), naming its file and line.
  ScriptRun(sqlite3* db, std::span<const Script> scripts, const VarTable& vars, int64_t n,
            uint64_t keySeed);
  ~ScriptRun();
  ScriptRun(const ScriptRun&) = delete;
  ScriptRun& operator=(const ScriptRun&) = delete;

  // The N units, outside any callgrind dump but their loop's ("scripts").
  void run();
  size_t scripts() const { return perScript_.size(); }
  // Script `script`'s result: its units' samples, the run's elapsed time,
  // the run's counters with its own statements' engine counters.
  WorkloadResult result(size_t script);
  // Script `script`'s statements, each's samples sorted.
  std::span<ScriptStatement> statements(size_t script);
  std::span<const ScriptStatement> allStatements() const;

 private:
  struct PerScript {
    const Script* script = nullptr;
    size_t first = 0, count = 0;  // its statements in statements_
    int64_t units = 0;            // drawn for it
    SampleBuf samples;
    WindowStats stats{};
  };
  [[noreturn]] void failed(const ScriptStatement& s) const;

  sqlite3* db_;
  std::span<const Script> scripts_;
  const VarTable& vars_;
  int64_t n_;
  uint64_t keySeed_;
  std::vector<ScriptStatement> statements_;
  std::vector<PerScript> perScript_;
  std::vector<uint64_t> cumulative_;
  ScriptEval eval_;  // the one worker's variables and draws, made before the run
  int64_t elapsedNs_ = 0;
};

}  // namespace wrenmill
