// A thin counting layer over the engine's default file system (its VFS):
// registered as the default in its place, it forwards every call to it
// unchanged and counts, for the calling thread, the reads (xRead) of
// database files and their write-ahead logs and the bytes they asked for.
// These are every read the engine makes of those files: a page the page
// cache missed, and what it reads past the page cache (an overflow page
// read straight into a value, DIRECT_OVERFLOW_READ; a log frame a
// checkpoint copies; a file's header). Pages it maps (mmap_size) are not
// reads, and in-memory stores have no file.
//
// The counts are the calling thread's own, so counting takes no lock and
// no atomic operation; a worker process starts from the counts of the
// thread that forked it. A connection used by one thread at a time has
// its reads counted on that thread.
#pragma once

#include <cstdint>

#include "base/status.h"

namespace wrenmill {

struct FileReads {
  int64_t reads = 0;  // xRead calls on database and log files
  int64_t bytes = 0;  // the bytes they asked for and got (a short read at a file's end: none)
};

// Registers the counting layer as the default, over the default of now;
// once: later calls do nothing. Call before any connection is opened.
Status installCountingVfs();

// The calling thread's counts since it started.
FileReads threadFileReads();

}  // namespace wrenmill
