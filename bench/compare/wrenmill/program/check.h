// --check: the run a command line asks for, normalised, as one JSON
// document, once every check a run makes before creating anything has
// passed (main). Nothing is created and nothing is run.
//
// The document, keys in this order:
//   flavour    "ram" or "durable"
//   n          the operation count
//   dir        the store's directory as the run uses it (cleaned); null in memory
//   settings   {journal_mode, synchronous, locking_mode, busy_timeout,
//               cache_size, page_size, mmap_size, wal_autocheckpoint}: what
//               the run asks of the engine (requestedSettings, settings.h),
//               from the flavour's defaults or WRENMILL_SETTINGS, in the run
//               document's names and forms; null where the engine's own
//               default applies
//   workload   the run document's "workload" object: keys, payloads, cold
//   load       null for a run of the four workloads; else {readers, writers,
//               clients, seconds, warmup, batch, processes, reader_rate,
//               writer_rate, client_rate, arrivals, begin, mix, scan_length,
//               long_reader, checkpointer, interval}, each as the run uses it
//               (null where it has none): rates in operations per second,
//               seconds in seconds, mix in its one text for equal mixes,
//               interval the length of the intervals the run records
//   workloads  [{name, operations}]: the seed, then each chosen workload
//               with its count from N; in a concurrent run the seed, then
//               each role with workers ("reader", "writer", "client"), its
//               operations null: it runs for a time, not a count
#pragma once

#include <string>

#include "args/config.h"

namespace wrenmill {

// The document for `c`, without its newline.
std::string checkDocument(const RunConfig& c);

// The end of a --check that passed every check before it (startup.h): for
// a durable run its store file checked as creating it would check it
// (checkStoreFile, fresh_store.h), fatal as there; then the document on
// standard output. Returns the exit status, 0.
int checkedRun(const RunConfig& c);

}  // namespace wrenmill
