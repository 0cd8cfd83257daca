// wrenmill: times seed inserts, point reads, multi-row queries and mixed
// writes against SQLite, one implicit transaction per statement, and prints
// one result line per workload; or, with readers, writers or clients asked
// for, runs them together on the seeded store and prints a line per role.
//
// Path of a run, one way: arguments (cli.h) -> configuration (config.h,
// settings.h) -> store (fresh_store.h, bench_store.h, store.h) -> the
// workloads' table (workloads.h), the seed first, then the chosen
// workloads, or the workers (readers, writers, clients: concurrent.h,
// worker.h, worker_conn.h, worker_hooks.h), all running each workload's
// one operation (operations.h, rules.h, mix_op.h) -> results (results.h)
// -> report (report.h, json_report.h, json_writer.h, sample_file.h). The
// steps before anything is created are in startup.h, the rest in run.h.
// With --check the run stops before anything is created and prints itself
// (check.h). Any failure on the way is one fatal line (output.h).
#include <optional>

#include "args/cli.h"
#include "program/check.h"
#include "program/run.h"
#include "program/startup.h"

using namespace wrenmill;

int main(int argc, char** argv) {
  if (std::optional<int> status = startProcess()) return *status;
  Args args;
  if (std::optional<int> status = readArguments(argc, argv, args)) return *status;
  writeNotes(args, argv[args.countArg]);
  const Result<RunConfig> config = configure(args);
  if (!config) return refused(config.error());
  checkRoom(*config);
  if (config->check) return checkedRun(*config);  // the store file checked; nothing created
  Run run(*config);  // the samples' room, the key tables, the payloads, the store, the sinks
  run.workloads();   // the seed, then the chosen workloads or the workers
  run.finish();
  return 0;
}
