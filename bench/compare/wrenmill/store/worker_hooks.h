// Counting hooks on a worker's connection: the busy handler's waits and the
// write-ahead log's automatic checkpoints. Each replaces the engine's own
// handler with one that behaves the same and counts what it does. The
// counters belong to one worker and are touched only by its thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <limits>

namespace wrenmill {

// A span of the monotonic clock, [start, end) in nanoseconds; by default
// all of it. The hooks count only what completes inside it.
struct CountedWindow {
  int64_t start = std::numeric_limits<int64_t>::min();
  int64_t end = std::numeric_limits<int64_t>::max();
  bool bounded() const {
    return start != std::numeric_limits<int64_t>::min() ||
           end != std::numeric_limits<int64_t>::max();
  }
  bool holds(int64_t t) const { return t >= start && t < end; }
};

// Waits the busy handler took.
struct BusyCount {
  int timeoutMs = 0;  // the connection's busy timeout, read when installed
  int64_t waits = 0;  // sleeps ended in `window`, before a lock was granted or refused
  CountedWindow window;
  // Kept over the whole run, for a worker to take differences around one
  // unit: the times the handler gave up (its timeout spent) and, when
  // timeSleeps is set, the nanoseconds it slept.
  bool timeSleeps = false;
  int64_t gaveUp = 0;
  int64_t sleptNs = 0;
};

// Replaces the connection's busy timeout with a handler that sleeps the
// engine's own steps (1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, then 100 ms)
// until the timeout is spent, exactly as the timeout does, counting each
// sleep in `c`. With no timeout set (0) nothing is installed. `c` must
// outlive the connection.
void installBusyCount(sqlite3* db, BusyCount& c);

// Sets `*at` to the monotonic clock's time whenever the connection begins
// to commit a transaction that wrote (the engine's commit hook, called
// before the log is written and synced), replacing any commit hook set on
// it before. `at` must outlive the connection.
void installCommitStart(sqlite3* db, int64_t* at);

// Automatic checkpoints done and the log's largest size, of the checkpoints
// and commits that ended in `window`.
struct CheckpointCount {
  int pages = 0;           // log pages that start a checkpoint; 0: none are done
  int pageSize = 0;        // bytes per database page
  int64_t count = 0;       // checkpoints run
  int64_t totalNs = 0;     // time spent in them
  int64_t maxNs = 0;       // the longest
  int64_t maxFrames = 0;   // largest log size seen at a commit, in frames
  int64_t lastFrames = 0;  // the log's size at the last commit, in frames
  CountedWindow window;
  // A checkpointer's (--checkpointer) only: frames its checkpoints copied,
  // and those that could not copy the whole log.
  bool byCheckpointer = false;
  int64_t framesCopied = 0;
  int64_t incomplete = 0;

  // Bytes of a log holding maxFrames frames: a 32-byte header, then each
  // frame's 24-byte header and page.
  int64_t walMaxBytes() const {
    return maxFrames == 0 ? 0 : 32 + maxFrames * (24 + int64_t(pageSize));
  }
  // Adds the checkpoints counted in `o`; the settings stay.
  void add(const CheckpointCount& o) {
    count += o.count;
    totalNs += o.totalNs;
    if (o.maxNs > maxNs) maxNs = o.maxNs;
    if (o.maxFrames > maxFrames) maxFrames = o.maxFrames;
    byCheckpointer = byCheckpointer || o.byCheckpointer;
    framesCopied += o.framesCopied;
    incomplete += o.incomplete;
  }
};

// On a connection in write-ahead-log mode, replaces the automatic
// checkpoint with a log hook doing what it does: after a commit that leaves
// at least `wal_autocheckpoint` pages in the log, one passive checkpoint of
// that database. The hook times each checkpoint into `c`. Returns false
// (and installs nothing) when the connection is not in that mode; with the
// automatic checkpoint switched off, only the log size is kept. `c` must
// outlive the connection.
bool installCheckpointCount(sqlite3* db, CheckpointCount& c);

}  // namespace wrenmill
