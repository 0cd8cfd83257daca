// The engine's and the process's own counters around a workload's window
// (or a worker's run): read once just before its timer starts and once
// just after it stops, outside the window, and given as their difference,
// so that a cache effect can be told from a CPU or an I/O effect.
//
// Engine: sqlite3_db_status of the connection (page cache hits, misses,
// writes and spills; lookaside misses), sqlite3_stmt_status of the
// workload's statements (full-scan steps, sorts, virtual machine steps)
// and the file reads the counting layer (counting_vfs.h) counted on the
// calling thread, each a difference; and two levels, the page cache's size in bytes at the
// window's end and the most lookaside slots in use during it. Process:
// user and system CPU time and voluntary and involuntary context switches
// from getrusage, bytes read from and written to storage from /proc's io
// file (not what the page cache served), each a difference; of the whole
// process, or of the calling thread alone. Reading them allocates nothing.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <span>

#include "ops/bench_store.h"

namespace wrenmill {

struct EngineStats {
  int64_t cacheHit = 0;         // page cache hits
  int64_t cacheMiss = 0;        // page cache misses: pages read from the file (or the log)
  int64_t cacheWrite = 0;       // pages written out
  int64_t cacheSpill = 0;       // dirty pages spilled before a commit for want of room
  int64_t cacheUsedBytes = 0;   // the page cache's size at the window's end
  int64_t lookasideUsed = 0;    // the most lookaside slots in use during the window
  int64_t lookasideMisses = 0;  // allocations lookaside could not serve (too large, or full)
  int64_t fullscanSteps = 0;    // the workload's statements: steps of full table scans
  int64_t sorts = 0;            // ...: sorts
  int64_t vmSteps = 0;          // ...: virtual machine steps
  // The engine's reads of the database file and its log on the calling
  // thread (counting_vfs.h): each page cache miss, and what it reads past
  // the page cache (overflow pages, a checkpoint's frames).
  int64_t fileReads = 0;      // xRead calls
  int64_t fileReadBytes = 0;  // the bytes they read
};

struct ProcessStats {
  int64_t cpuUserUs = 0;            // user CPU time, microseconds
  int64_t cpuSysUs = 0;             // system CPU time, microseconds
  int64_t readBytes = 0;            // bytes read from storage; -1: this system does not say
  int64_t writeBytes = 0;           // bytes written to storage; -1: this system does not say
  int64_t voluntarySwitches = 0;    // waits: for I/O, a lock, a sleep
  int64_t involuntarySwitches = 0;  // preemptions
};

// A window's counters.
struct WindowStats {
  EngineStats engine;
  ProcessStats process;
};

// Whose process counters: the whole process's, or the calling thread's.
enum class StatsScope { kProcess, kThread };

// The statements whose counters count: a workload's or a role's, at most
// eight (a client's: its three, the scan, BEGIN, COMMIT, ROLLBACK).
struct StatementList {
  std::array<sqlite3_stmt*, 8> stmts{};
  size_t size = 0;
};
StatementList statementsOf(const Statements& st, std::span<const StatementSlot> slots);

// The readings before a window. Taking it restarts the connection's
// lookaside high-water mark.
struct StatsMark {
  WindowStats at;
};
StatsMark markStats(sqlite3* db, const StatementList& stmts, StatsScope scope);

// The counters since `mark`, on the same connection and statements.
WindowStats statsSince(const StatsMark& mark, sqlite3* db, const StatementList& stmts,
                       StatsScope scope);

// Adds `b` to `a`: the sum over several connections (a role's workers);
// the levels are summed too, and a byte count one of them cannot give
// stays unknown (-1).
void addStats(WindowStats& a, const WindowStats& b);

// The process's counters now (the io file's byte counts -1 when it cannot
// be read).
ProcessStats processStats(StatsScope scope);

}  // namespace wrenmill
