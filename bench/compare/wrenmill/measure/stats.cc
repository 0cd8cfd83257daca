/*
 * Reads the counters of SQLite, the operating system and the file layer at both ends of a window
 * and turns them into differences. markStats takes the opening reading and statsSince the closing
 * one, both through engineNow and processStats; addStats then sums the windows of several
 * connections. File reads are counted per thread, so both readings belong on the thread that does
 * the work, with the same connection, statements and scope.
 */
#include "measure/stats.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "store/counting_vfs.h"

namespace wrenmill {
namespace {

// The connection's counter `op`: its current value, or with `high` its
// high-water value (the lookaside counts keep theirs there).
int64_t dbStatus(sqlite3* db, int op, bool high, bool reset = false) {
  int cur = 0, hi = 0;
  // A counter that cannot be read gives 0, the same as one that never moved.
  if (sqlite3_db_status(db, op, &cur, &hi, reset ? 1 : 0) != SQLITE_OK) return 0;
  return high ? hi : cur;
}

// The last argument of 0 leaves the statements' counters running, as the window's figure is a
// difference of two readings and not a count from zero.
int64_t stmtStatus(const StatementList& l, int op) {
  int64_t sum = 0;
  for (size_t i = 0; i < l.size; ++i) sum += sqlite3_stmt_status(l.stmts[i], op, 0);
  return sum;
}

EngineStats engineNow(sqlite3* db, const StatementList& stmts) {
  EngineStats e;
  e.cacheHit = dbStatus(db, SQLITE_DBSTATUS_CACHE_HIT, false);
  e.cacheMiss = dbStatus(db, SQLITE_DBSTATUS_CACHE_MISS, false);
  e.cacheWrite = dbStatus(db, SQLITE_DBSTATUS_CACHE_WRITE, false);
  e.cacheSpill = dbStatus(db, SQLITE_DBSTATUS_CACHE_SPILL, false);
  e.cacheUsedBytes = dbStatus(db, SQLITE_DBSTATUS_CACHE_USED, false);
  e.lookasideUsed = dbStatus(db, SQLITE_DBSTATUS_LOOKASIDE_USED, true);
  // Two separate 32-bit counters are added here. Their sum still works with grown, which takes the
  // difference modulo 2^32.
  e.lookasideMisses = dbStatus(db, SQLITE_DBSTATUS_LOOKASIDE_MISS_SIZE, true) +
                      dbStatus(db, SQLITE_DBSTATUS_LOOKASIDE_MISS_FULL, true);
  e.fullscanSteps = stmtStatus(stmts, SQLITE_STMTSTATUS_FULLSCAN_STEP);
  e.sorts = stmtStatus(stmts, SQLITE_STMTSTATUS_SORT);
  e.vmSteps = stmtStatus(stmts, SQLITE_STMTSTATUS_VM_STEP);
  const FileReads r = threadFileReads();
  e.fileReads = r.reads;
  e.fileReadBytes = r.bytes;
  return e;
}

// A counter's growth from `was` to `now`: the engine keeps its counters in
// 32 bits, which wrap.
int64_t grown(int64_t now, int64_t was) { return int64_t(uint32_t(uint64_t(now) - uint64_t(was))); }

// 2 seconds and 500 microseconds give 2000500.
int64_t micros(const timeval& t) { return int64_t(t.tv_sec) * 1000000 + t.tv_usec; }

// The value of the line "<name>: <value>" of an io file's text.
int64_t ioField(const char* text, const char* name) {
  const size_t len = std::strlen(name);
  for (const char* line = text; *line != '\0';) {
    // The name has to start the line and be followed at once by the colon, so "write_bytes" is not
    // found inside "cancelled_write_bytes".
    if (std::strncmp(line, name, len) == 0 && line[len] == ':') {
      int64_t v = 0;
      // Spaces are skipped and digits gathered until another character, normally the newline: "
      // 4096" builds 4, 40, 409, 4096.
      for (const char* p = line + len + 1; *p == ' ' || (*p >= '0' && *p <= '9'); ++p)
        if (*p != ' ') v = v * 10 + (*p - '0');
      return v;
    }
    const char* next = std::strchr(line, '\n');
    if (next == nullptr) break;
    line = next + 1;
  }
  return -1;
}

}  // namespace

// Slots without a statement are left out, so stmtStatus meets no null pointer, and slots beyond
// the array's size are dropped. The list borrows the pointers and finalizes nothing.
StatementList statementsOf(const Statements& st, std::span<const StatementSlot> slots) {
  StatementList l;
  for (StatementSlot slot : slots)
    if (st.*slot != nullptr && l.size < l.stmts.size()) l.stmts[l.size++] = st.*slot;
  return l;
}

ProcessStats processStats(StatsScope scope) {
  ProcessStats p;
  rusage u{};
  if (getrusage(scope == StatsScope::kThread ? RUSAGE_THREAD : RUSAGE_SELF, &u) == 0) {
    p.cpuUserUs = micros(u.ru_utime);
    p.cpuSysUs = micros(u.ru_stime);
    p.voluntarySwitches = u.ru_nvcsw;
    p.involuntarySwitches = u.ru_nivcsw;
  }
  // Set before the file is opened, so that each early return below reports the byte counts as
  // unknown and not as 0.
  p.readBytes = p.writeBytes = -1;
  const int fd = ::open(scope == StatsScope::kThread ? "/proc/thread-self/io" : "/proc/self/io",
                        O_RDONLY | O_CLOEXEC);
  if (fd < 0) return p;
  char text[512];
  // One byte is held back for the terminator, which ioField needs to find the end of the text.
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return p;
  text[got] = '\0';
  p.readBytes = ioField(text, "read_bytes");
  p.writeBytes = ioField(text, "write_bytes");
  return p;
}

StatsMark markStats(sqlite3* db, const StatementList& stmts, StatsScope scope) {
  StatsMark m;
  // The high-water mark restarts at the slots in use now.
  dbStatus(db, SQLITE_DBSTATUS_LOOKASIDE_USED, true, true);
  m.at.engine = engineNow(db, stmts);
  m.at.process = processStats(scope);
  return m;
}

WindowStats statsSince(const StatsMark& mark, sqlite3* db, const StatementList& stmts,
                       StatsScope scope) {
  // The process is read first here and last in markStats, so the work of reading the engine's
  // counters falls outside the process's window at both ends.
  const ProcessStats p = processStats(scope);
  const EngineStats e = engineNow(db, stmts);
  const EngineStats& e0 = mark.at.engine;
  const ProcessStats& p0 = mark.at.process;
  WindowStats w;
  // The difference stays right when a counter wraps: from 2147483647 to -2147483648 grown gives 1.
  // Growth of 2^32 or more within one window cannot be told apart from less.
  w.engine.cacheHit = grown(e.cacheHit, e0.cacheHit);
  w.engine.cacheMiss = grown(e.cacheMiss, e0.cacheMiss);
  w.engine.cacheWrite = grown(e.cacheWrite, e0.cacheWrite);
  w.engine.cacheSpill = grown(e.cacheSpill, e0.cacheSpill);
  w.engine.cacheUsedBytes = e.cacheUsedBytes;
  w.engine.lookasideUsed = e.lookasideUsed;
  w.engine.lookasideMisses = grown(e.lookasideMisses, e0.lookasideMisses);
  w.engine.fullscanSteps = grown(e.fullscanSteps, e0.fullscanSteps);
  w.engine.sorts = grown(e.sorts, e0.sorts);
  w.engine.vmSteps = grown(e.vmSteps, e0.vmSteps);
  w.engine.fileReads = e.fileReads - e0.fileReads;  // 64 bits: no wrap
  w.engine.fileReadBytes = e.fileReadBytes - e0.fileReadBytes;
  w.process.cpuUserUs = p.cpuUserUs - p0.cpuUserUs;
  w.process.cpuSysUs = p.cpuSysUs - p0.cpuSysUs;
  // A reading of -1 at either end makes the result -1. Subtracting it as a number would give a
  // believable wrong count: 4096 - (-1) = 4097.
  w.process.readBytes = p.readBytes < 0 || p0.readBytes < 0 ? -1 : p.readBytes - p0.readBytes;
  w.process.writeBytes = p.writeBytes < 0 || p0.writeBytes < 0 ? -1 : p.writeBytes - p0.writeBytes;
  w.process.voluntarySwitches = p.voluntarySwitches - p0.voluntarySwitches;
  w.process.involuntarySwitches = p.involuntarySwitches - p0.involuntarySwitches;
  return w;
}

// A default WindowStats is all zeros and so a neutral start for a sum. A counter added to
// EngineStats or ProcessStats needs its own line here and in statsSince, or it stays at its
// starting value.
void addStats(WindowStats& a, const WindowStats& b) {
  EngineStats& e = a.engine;
  const EngineStats& f = b.engine;
  e.cacheHit += f.cacheHit;
  e.cacheMiss += f.cacheMiss;
  e.cacheWrite += f.cacheWrite;
  e.cacheSpill += f.cacheSpill;
  e.cacheUsedBytes += f.cacheUsedBytes;
  e.lookasideUsed += f.lookasideUsed;
  e.lookasideMisses += f.lookasideMisses;
  e.fullscanSteps += f.fullscanSteps;
  e.sorts += f.sorts;
  e.vmSteps += f.vmSteps;
  e.fileReads += f.fileReads;
  e.fileReadBytes += f.fileReadBytes;
  ProcessStats& p = a.process;
  const ProcessStats& q = b.process;
  p.cpuUserUs += q.cpuUserUs;
  p.cpuSysUs += q.cpuSysUs;
  // Unknown is sticky: summing 100, -1 and 50 gives -1 whatever the order, so a partial total is
  // not passed off as the whole.
  p.readBytes = p.readBytes < 0 || q.readBytes < 0 ? -1 : p.readBytes + q.readBytes;
  p.writeBytes = p.writeBytes < 0 || q.writeBytes < 0 ? -1 : p.writeBytes + q.writeBytes;
  p.voluntarySwitches += q.voluntarySwitches;
  p.involuntarySwitches += q.involuntarySwitches;
}

}  // namespace wrenmill
