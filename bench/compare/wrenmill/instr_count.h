// Marks of a workload's timed loop for callgrind. Built with valgrind's
// client header (WRENMILL_CALLGRIND), each mark ends a callgrind dump: the
// one before a loop closes everything since the previous dump (setup,
// statement preparation, the last report), the one after it closes the
// loop alone, named by its workload. So a run's dumps partition its whole
// count: the workloads' dumps plus the rest add up to the run's total.
// Outside valgrind a mark is a few no-op instructions; built without the
// header it is nothing.
#pragma once

#ifdef WRENMILL_CALLGRIND
#include <valgrind/callgrind.h>
#endif

// Before a timed loop: the dump "before <workload>" (the name is a literal).
#ifdef WRENMILL_CALLGRIND
#define WRENMILL_COUNT_BEFORE(workload) CALLGRIND_DUMP_STATS_AT("before " workload)
#else
#define WRENMILL_COUNT_BEFORE(workload) ((void)0)
#endif

// After a timed loop: the dump "<workload>", the loop's own count.
#ifdef WRENMILL_CALLGRIND
#define WRENMILL_COUNT_AFTER(workload) CALLGRIND_DUMP_STATS_AT(workload)
#else
#define WRENMILL_COUNT_AFTER(workload) ((void)0)
#endif
