// A durable run's store is always one the run creates: an existing
// bench.db, or a file the engine would take as one of its companions, is
// never opened for writing, so no setting or table ever lands in a file
// the run did not make. Used by main between the configuration and
// opening the store, and by --check in place of creating it.
#pragma once

#include <string>

#include "base/status.h"

namespace wrenmill {

// The files the engine keeps beside a store while it is open.
inline constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

// Creates `path` as a new empty file, which the engine opens as a new empty
// store. Fails, leaving every file as it was, when `path` or one of its
// companions already exists, with a line naming the file ("bench.db
// already exists: a durable run needs a fresh directory"), whether it is
// an earlier run's store or anything else.
// Any other failure reads "unable to open database file: <system text>".
Status createStoreFile(const std::string& path);

// What createStoreFile() would say of `path`, without creating it: the
// same line when the file or a companion exists, or when its directory is
// missing, no directory, or cannot be written (by access(2); a failure
// only creating could meet, such as a full disk, it cannot see).
Status checkStoreFile(const std::string& path);

// Whether `path` names the store at `storePath` or one of its companions:
// the same name in the same directory, however either is spelled.
bool namesStoreFile(const std::string& path, const std::string& storePath);

}  // namespace wrenmill
