/*
 * Carries a command line from raw arguments to a checked configuration. Steps that may end the run
 * early return an optional status, where empty means go on: 1 is a process that cannot start, 2 a
 * refused command line, 0 a request answered without a run. readArguments fills Args, configure
 * turns them into a RunConfig with its scripts loaded, and checkRoom measures that against memory.
 * clientKeyChoice and payloadPerOp are also used by Run, so the check and the run work from the
 * same figures.
 */
#include "program/startup.h"

#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "args/samples.h"
#include "base/output.h"
#include "shape/keys.h"
#include "shape/payload.h"
#include "shape/rules.h"
#include "store/counting_vfs.h"
#include "store/engine.h"
#include "store/fresh_store.h"

namespace wrenmill {

std::optional<int> startProcess() {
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
  return std::nullopt;
}

// Text that was asked for goes to standard output with status 0, complaints to standard error with
// status 2. The question mark case has no return because fatal exits.
std::optional<int> readArguments(int argc, char** argv, Args& args) {
  switch (parseArgs(argc, argv, args)) {
    case Command::kRun:
      return std::nullopt;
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
  // Reached only if parseArgs returns a value outside the cases above; it then counts as a
  // refusal.
  return 2;
}

void writeNotes(const Args& args, const char* countArg) {
  for (const std::string& note : argNotes(args, countArg)) writeAll(2, note);
  // An in-memory run has no store directory, so only a durable one is asked about its filesystem.
  // An empty note means there is nothing to say.
  if (args.config.flavour == Flavour::kDurable) {
    if (std::string note = filesystemNote(args.dir); !note.empty()) writeAll(2, note);
  }
}

Status loadRunScripts(RunConfig& config) {
  // Leaves config.loaded unset, which is how Run and checkDocument tell a run of the built-in
  // workloads from a script run.
  if (config.scripts.empty() && !config.initFile) return {};
  LoadedScripts loaded;
  if (!config.scripts.empty()) {
    auto scripts = loadScripts(config.scripts, loaded.vars, &config.n);
    if (!scripts) return refusedError(scripts.error());
    loaded.scripts = std::move(*scripts);
  }
  if (config.initFile) {
    // Its own variables: it runs once, before the scripts' units.
    loaded.initVars.knowN(config.n);
    auto init = loadScript(ScriptArg{*config.initFile, 1}, loaded.initVars);
    if (!init) return refusedError(init.error());
    if (auto uses = loaded.initVars.checkUses(); !uses) return refusedError(uses.error());
    loaded.init = std::move(*init);
  }
  // Assigned last, so a fault in either file leaves config.loaded unset. With an init file alone
  // the script list stays empty, and Run::runScripts stops after the init.
  config.loaded = std::move(loaded);
  return {};
}

Result<RunConfig> configure(const Args& args) {
  Result<RunConfig> made = makeConfig(args, std::getenv(kSettingsVar), std::getenv(kSamplesVar));
  // Failures part here: a refusal goes back to the caller, which can pass it to refused() for
  // status 2, while any other error is fatal in must on the next line.
  if (!made && made.error().kind == ErrorKind::kRefused) return made;
  RunConfig config = must(std::move(made));
  if (Status s = loadRunScripts(config); !s.ok()) return std::unexpected(s.error());
  if (config.samplesPath && config.concurrent)
    writeAll(
        2,
        "wrenmill: note: WRENMILL_SAMPLES receives the seed's samples only: a concurrent run's "
        "workers keep their latencies as histograms, given in the result\n");
  return config;
}

int refused(const Error& e) {
  writeAll(2, "wrenmill: " + escapeControls(e.text()) + "\n");
  return 2;
}

// Only the kinds are compared, so clients whose kind equals the run's get null and no second
// table. The result points into config, which must outlive it.
const KeyChoice* clientKeyChoice(const RunConfig& config) {
  return config.concurrent && config.concurrent->load.clients > 0 &&
                 config.concurrent->clientKeys.kind != config.keys.kind
             ? &config.concurrent->clientKeys
             : nullptr;
}

uint64_t payloadPerOp(const RunConfig& config) {
  return config.valueBytes ? payloadBytesPerOp(*config.valueBytes, memoryPageSize()) : 0;
}

void checkRoom(const RunConfig& config) {
  const bool durable = config.flavour == Flavour::kDurable;
  const char* samplesPath = config.samplesPath ? config.samplesPath->c_str() : nullptr;
  // Only a durable run has a store file for the samples path to collide with.
  if (samplesPath != nullptr && durable && namesStoreFile(samplesPath, config.storeFile))
    fatal(std::string("cannot write samples to ") + samplesPath +
          ": it names the store or one of its companion files");
  // In memory the payloads grow the store; they and the key tables take
  // memory of their own.
  const KeyChoice* clientKeys = clientKeyChoice(config);
  // Tables are sized by key count, not operation count: keyModulus turns an n of 1000000 into
  // 100000 keys. The payload pool adds its largest payload plus a fixed spread, once for the whole
  // run.
  const uint64_t tables =
      KeyDraw::tableBytes(config.keys, keyModulus(config.n)) +
      (clientKeys ? KeyDraw::tableBytes(*clientKeys, keyModulus(config.n)) : 0) +
      (config.valueBytes ? uint64_t(config.valueBytes->max + PayloadPool::kSpread) : 0);
  if (!durable)
    must(checkMemoryRun(config.n, samplesPath != nullptr, payloadPerOp(config), tables));
  // Made for both flavours, since the sample buffers hold n entries wherever the store lives;
  // keeping samples adds the sorted copy that Run::reserveMemory reserves.
  must(checkBuffers(config.n, samplesPath != nullptr));
}

}  // namespace wrenmill
