// wrenmill: times seed inserts, point reads, multi-row queries and mixed
// writes against SQLite, one implicit transaction per statement, and prints
// one result line per workload.
#include <sqlite3.h>

#include <csignal>
#include <string>

#include "cli.h"
#include "engine.h"
#include "output.h"
#include "phases.h"
#include "run_state.h"
#include "schema.h"

using namespace wrenmill;

int main(int argc, char** argv) {
  // A closed pipe on standard output becomes a write error with its own
  // fatal line, not a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);

  Args args;
  switch (parseArgs(argc, argv, args)) {
    case Command::kRun:
      break;
    case Command::kUsage:
      writeAll(2, std::string(kUsage) + "\n");
      return 2;
    case Command::kQuestionMark:
      fatal("store directory must not contain \"?\"");
    case Command::kHelp:
      emitLine(helpText());
      return 0;
    case Command::kVersion:
      emitLine(std::string("wrenmill " WRENMILL_VERSION " (SQLite ") + sqlite3_libversion() + ")\n");
      return 0;
    case Command::kEngine:
      emitLine(engineText());
      return 0;
  }

  runState r;
  r.flavor = args.flavor;
  r.n = args.n;
  r.dir = args.dir;
  r.dsn = composeDsn(args);

  // Room for every sample is taken before anything is created, so a count
  // too large for this machine leaves no store behind.
  if (auto room = r.per.reserve(r.n); !room) fatal(room.error());

  r.db = must(StoreConn::Open(r.dsn));
  must(r.db.Exec(kSchema));
  r.kmod = keyModulus(r.n);
  r.insB = must(r.db.Prepare(kInsertBucket));
  r.insI = must(r.db.Prepare(kInsertItem));

  seedPhase(r);
  readPhase(r);
  queryPhase(r);
  writePhase(r);

  r.db.Close();
  return 0;
}
