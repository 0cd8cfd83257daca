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

namespace wrenmill {

// Ends a callgrind dump named `name`: "before <workload>" just before a
// timed loop, "<workload>" just after it.
inline void countMark(const char* name) {
#ifdef WRENMILL_CALLGRIND
  CALLGRIND_DUMP_STATS_AT(name);
#else
  (void)name;
#endif
}

}  // namespace wrenmill
