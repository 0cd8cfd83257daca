// The steps of a run before anything is created, in the order main()
// takes them: the process made safe, the arguments read, the notes
// written, the configuration made, and the room the run needs checked. A
// step that ends the run says so with the status to exit with; one that
// fails writes its line and exits (output.h).
#pragma once

#include <optional>

#include "args/cli.h"
#include "args/config.h"
#include "base/status.h"

namespace wrenmill {

// Before any file is opened: the standard descriptors held, SIGPIPE
// ignored, the engine's file reads counted. A status when the process
// cannot start.
std::optional<int> startProcess();

// The command line into `args`: a status when it asks for no run (usage,
// help, version, engine) or is refused.
std::optional<int> readArguments(int argc, char** argv, Args& args);

// The notes on a run that goes on, before anything else: it may not be the
// one meant.
void writeNotes(const Args& args, const char* countArg);

// The run's configuration, from `args` and the WRENMILL_ variables, with
// the note a concurrent run's WRENMILL_SAMPLES gets. An error only for
// settings that cannot go with the options asked for (ErrorKind::kRefused):
// refused() says it.
Result<RunConfig> configure(const Args& args);

// The --script and --init files read and parsed into config.loaded, before
// anything is created; a fault in their text is refused (status 2), as
// "orders.sql:12: unknown function \"rnd\"".
Status loadRunScripts(RunConfig& config);

// A refusal like an option value's: its one line; status 2.
int refused(const Error& e);

// Before anything is created: a samples path that names the store, or a
// count too large for this machine's memory, is fatal, so a bad run leaves
// no file behind.
void checkRoom(const RunConfig& config);

// In memory the payloads grow the store: the bytes one operation's
// payload adds to it; 0 without payloads.
uint64_t payloadPerOp(const RunConfig& config);

// A preset mix's own key distribution, when the clients draw one apart from
// the run's keys; null otherwise.
const KeyChoice* clientKeyChoice(const RunConfig& config);

}  // namespace wrenmill
