// wrenmill: times seed inserts, point reads, multi-row queries and mixed
// writes against SQLite, one implicit transaction per statement, and prints
// one result line per workload.
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "cli.h"
#include "engine.h"
#include "output.h"
#include "phases.h"
#include "run_state.h"
#include "schema.h"
#include "settings.h"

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

  // Notes first: a run that goes on may not be the one meant.
  for (const std::string& note : argNotes(args, argv[2])) writeAll(2, note);
  if (args.durable) {
    if (std::string note = filesystemNote(args.dir); !note.empty()) writeAll(2, note);
  }

  if (const char* s = std::getenv(kSettingsVar); s != nullptr) args.settings = s;
  const char* samplesPath = std::getenv(kSamplesVar);
  if (samplesPath != nullptr && *samplesPath == '\0') samplesPath = nullptr;

  runState r;
  r.flavor = args.flavor;
  r.n = args.n;
  r.dir = args.dir;
  r.dsn = composeDsn(args);

  // The settings are checked, and room for every sample taken, before
  // anything is created: a bad setting or a count too large for this
  // machine leaves no file behind.
  if (Status s = checkTarget(r.dsn); !s.ok()) fatal(s.text());
  if (auto room = r.per.reserve(r.n); !room) fatal(room.error());
  if (samplesPath != nullptr) {
    // The report sorts a copy while samples are kept: room for it too.
    if (auto room = r.sorted.reserve(r.n); !room) fatal(room.error());
    if (auto opened = r.kept.open(samplesPath); !opened) fatal(opened.error());
  }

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
