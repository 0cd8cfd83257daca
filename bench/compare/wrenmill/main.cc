// wrenmill: times seed inserts, point reads, multi-row queries and mixed
// writes against SQLite, one implicit transaction per statement, and prints
// one result line per workload.
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "cli.h"
#include "engine.h"
#include "fresh_store.h"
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

  const char* settingsVar = std::getenv(kSettingsVar);
  if (settingsVar != nullptr) args.settings = settingsVar;
  // Errors in a durable run's settings text name the variable it came from.
  const bool settingsGiven = args.durable && !args.settings.empty();
  auto settingsFatal = [&](const StoreError& e) {
    fatal(settingsGiven ? std::string(kSettingsVar) + ": " + e.text() : e.text());
  };
  const char* samplesPath = std::getenv(kSamplesVar);
  if (samplesPath != nullptr && *samplesPath == '\0') samplesPath = nullptr;

  runState r;
  r.flavor = args.flavor;
  r.n = args.n;
  r.dir = args.dir;
  r.dsn = composeDsn(args);
  const std::string store = args.durable ? storePath(args.dir) : std::string();

  // The settings are checked, and room for every sample taken, before
  // anything is created: a bad setting, a samples path that names the
  // store, or a count too large for this machine leaves no file behind.
  if (Status s = checkTarget(r.dsn); !s.ok()) settingsFatal(s.error());
  if (samplesPath != nullptr && args.durable && namesStoreFile(samplesPath, store))
    fatal(std::string("cannot write samples to ") + samplesPath +
          ": it names the store or one of its companion files");
  if (!args.durable) {
    if (auto room = checkMemoryRun(r.n, samplesPath != nullptr); !room) fatal(room.error());
  }
  if (auto room = r.per.reserve(r.n); !room) fatal(room.error());
  if (samplesPath != nullptr) {
    // The report sorts a copy while samples are kept: room for it too.
    if (auto room = r.sorted.reserve(r.n); !room) fatal(room.error());
    if (auto opened = r.kept.open(samplesPath); !opened) fatal(opened.error());
  }

  // A durable run opens only a store it has just created.
  if (args.durable) must(createStoreFile(store));
  Result<StoreConn> db = StoreConn::Open(r.dsn);
  if (!db && db.error().setting) settingsFatal(db.error());
  r.db = must(std::move(db));
  must(r.db.Exec(kSchema));
  r.kmod = keyModulus(r.n);
  r.insB = must(r.db.Prepare(kInsertBucket));
  r.insI = must(r.db.Prepare(kInsertItem));

  seedPhase(r);
  readPhase(r);
  queryPhase(r);
  writePhase(r);

  r.db.Close();
  if (auto placed = r.kept.commit(); !placed) fatal(placed.error());
  return 0;
}
