#include "store/worker_hooks.h"

#include <cstdlib>
#include <iterator>

#include "base/clock.h"

namespace wrenmill {
namespace {

// The engine's busy-timeout steps, in ms, and the time slept before each.
constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
constexpr int kTotals[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
constexpr int kSteps = int(std::size(kDelays));

int busyWait(void* arg, int count) {
  auto* c = static_cast<BusyCount*>(arg);
  int delay = 0, prior = 0;
  if (count < kSteps) {
    delay = kDelays[count];
    prior = kTotals[count];
  } else {
    delay = kDelays[kSteps - 1];
    prior = kTotals[kSteps - 1] + delay * (count - (kSteps - 1));
  }
  if (prior + delay > c->timeoutMs) {
    delay = c->timeoutMs - prior;
    if (delay <= 0) {
      ++c->gaveUp;
      return 0;
    }
  }
  const int64_t t0 = c->timeSleeps ? nowNs() : 0;
  sqlite3_sleep(delay);
  const int64_t t1 = nowNs();
  if (c->timeSleeps) c->sleptNs += t1 - t0;
  if (c->window.holds(t1)) ++c->waits;
  return 1;
}

int commitStart(void* arg) {
  *static_cast<int64_t*>(arg) = nowNs();
  return 0;  // go on with the commit
}

int walHook(void* arg, sqlite3* db, const char* name, int frames) {
  auto* c = static_cast<CheckpointCount*>(arg);
  c->lastFrames = frames;
  // The clock is read only when there is a window to place the commit in.
  if (frames > c->maxFrames && (!c->window.bounded() || c->window.holds(nowNs())))
    c->maxFrames = frames;
  if (c->pages > 0 && frames >= c->pages) {
    const int64_t t0 = nowNs();
    sqlite3_wal_checkpoint(db, name);  // passive, as the automatic one
    const int64_t t1 = nowNs();
    if (c->window.holds(t1)) {
      const int64_t ns = t1 - t0;
      ++c->count;
      c->totalNs += ns;
      if (ns > c->maxNs) c->maxNs = ns;
    }
  }
  return SQLITE_OK;
}

// The first column of a one-row PRAGMA as an integer; -1 on failure.
int64_t pragmaInt(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  int64_t v = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    v = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return v;
}

bool isWal(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  bool wal = false;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* m = sqlite3_column_text(s, 0);
    wal = m != nullptr && (m[0] == 'w' || m[0] == 'W') && (m[1] == 'a' || m[1] == 'A') &&
          (m[2] == 'l' || m[2] == 'L') && m[3] == '\0';
  }
  sqlite3_finalize(s);
  return wal;
}

}  // namespace

void installBusyCount(sqlite3* db, BusyCount& c) {
  const int64_t ms = pragmaInt(db, "PRAGMA busy_timeout");
  c.timeoutMs = ms > 0 ? int(ms) : 0;
  if (c.timeoutMs > 0) sqlite3_busy_handler(db, busyWait, &c);
}

void installCommitStart(sqlite3* db, int64_t* at) { sqlite3_commit_hook(db, commitStart, at); }

bool installCheckpointCount(sqlite3* db, CheckpointCount& c) {
  if (!isWal(db)) return false;
  // Read before the hook replaces the automatic checkpoint, which is what
  // the PRAGMA reports.
  const int64_t pages = pragmaInt(db, "PRAGMA wal_autocheckpoint");
  c.pages = pages > 0 ? int(pages) : 0;
  c.pageSize = int(pragmaInt(db, "PRAGMA page_size"));
  sqlite3_wal_hook(db, walHook, &c);
  return true;
}

}  // namespace wrenmill
