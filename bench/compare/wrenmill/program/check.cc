/*
 * Turns a RunConfig into one JSON document and prints it in place of a run. checkedRun makes the
 * store file and database checks first, each fatal on failure, so the document is printed only
 * once they pass. checkDocument passes one JsonWriter through the helpers in key order, and each
 * helper must leave a complete value behind it. A load setting that does not apply is written as
 * null, so its key is still there.
 */
#include "program/check.h"

#include "base/json_writer.h"
#include "base/output.h"
#include "base/text.h"
#include "report/json_report.h"
#include "store/db_copy.h"
#include "store/fresh_store.h"
#include "workloads/workloads.h"

namespace wrenmill {
namespace {

// The directory of the store file, as the run opens it.
std::string storeDirectory(const std::string& storeFile) {
  // Cuts at the last slash: "/tmp/a/x.db" gives "/tmp/a", "/x.db" gives "/" because the cut would
  // leave an empty string, and a bare "x.db" gives ".".
  const size_t slash = storeFile.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : storeFile.substr(0, slash);
}

void secondsOrNull(JsonWriter& w, int64_t ns) { ns > 0 ? w.numberText(secondsText(ns)) : w.null(); }

void loadObject(JsonWriter& w, const ConcurrentOptions& o) {
  const LoadOptions& load = o.load;
  w.beginObject();
  w.key("readers").number(o.readers).key("writers").number(o.writers);
  w.key("clients").number(load.clients);
  w.key("seconds").numberText(secondsText(o.measureNs));
  w.key("warmup").numberText(secondsText(o.warmupNs));
  w.key("batch").number(o.batch).key("processes").boolean(o.processes);
  for (auto [name, rate] :
       {std::pair{"reader_rate", load.readerRate}, std::pair{"writer_rate", load.writerRate},
        std::pair{"client_rate", load.clientRate}}) {
    w.key(name);
    rate > 0 ? w.numberText(rateText(rate)) : w.null();
  }
  w.key("arrivals");
  load.anyRate() ? w.string(arrivalsName(load.arrivals)) : w.null();
  // As the run document has it: the writers' and the clients' rmw's
  // explicit transactions; null when each statement is its own.
  w.key("begin");
  // Two writers with a batch of 1 and no begin given, and no clients, yield null; a batch of 10
  // yields the begin name.
  if ((o.writers > 0 && (o.batch > 1 || load.beginGiven)) ||
      (load.clients > 0 && load.mix[OpType::kRmw] > 0))
    w.string(beginName(load.begin));
  else
    w.null();
  w.key("mix");
  load.clients > 0 ? w.string(mixText(load.mix)) : w.null();
  w.key("scan_length");
  load.clients > 0 ? w.number(load.scanLength) : w.null();
  w.key("long_reader");
  secondsOrNull(w, load.longReaderNs);
  w.key("checkpointer");
  if (load.checkpointerNs > 0)
    w.string(checkpointerText(load));
  else
    w.null();
  w.key("interval");
  secondsOrNull(w, load.intervalsOf(o.measureNs));
  w.endObject();
}

// A pointer, so that a count of 0 stays distinct from no count, which is written as null.
void workloadEntry(JsonWriter& w, std::string_view name, const int64_t* operations) {
  w.beginObject().key("name").string(name).key("operations");
  operations ? w.number(*operations) : w.null();
  w.endObject();
}

}  // namespace

std::string checkDocument(const RunConfig& c) {
  JsonWriter w;
  w.beginObject();
  w.key("flavour").string(flavourName(c.flavour));
  w.key("n").number(c.n);
  w.key("dir");
  c.flavour == Flavour::kDurable ? w.string(storeDirectory(c.storeFile)) : w.null();
  w.key("settings").beginObject();
  for (const SettingReading& s : requestedSettings(c.settings)) {
    w.key(s.name);
    if (s.value.empty())
      w.null();
    else if (s.isNumber)
      w.numberText(s.value);
    else
      w.string(s.value);
  }
  w.endObject();
  w.key("workload");
  // No connection is open to read settings back from, so the header's settings stay empty; the
  // requested ones are written above.
  workloadObject(w, RunHeader{c.flavour, c.n, {}, c.keys, c.valueBytes, c.cold});
  w.key("load");
  // The cast to void matches loadObject, which returns nothing, so both arms have one type.
  c.concurrent ? loadObject(w, *c.concurrent) : void(w.null());
  w.key("workloads").beginArray();
  const int64_t seed = kWorkloads[0].operations(c.n);
  if (c.loaded) {
    // The init once, then each script with its expected share of N (its
    // weight over the total; the run draws each unit's script).
    if (c.loaded->init) workloadEntry(w, "init", nullptr);
    int64_t total = 0;
    for (const Script& s : c.loaded->scripts) total += s.weight;
    for (const Script& s : c.loaded->scripts) {
      // The product is taken in 128 bits because n times a weight may not fit in 64. Division
      // drops the remainder: n 1000 with weights 1 and 2 gives 333 and 666. With only an init the
      // list is empty, so a total of 0 is never divided by.
      const auto share = int64_t((__int128)c.n * s.weight / total);
      workloadEntry(w, s.name, &share);
    }
  } else {
    workloadEntry(w, kWorkloads[0].name, &seed);
  }
  // Empty on purpose: the scripts are already listed above, and this branch keeps the worker roles
  // and built-in workloads out of a script run.
  if (c.loaded) {
  } else if (c.concurrent) {
    const ConcurrentOptions& o = *c.concurrent;
    if (o.readers > 0) workloadEntry(w, "reader", nullptr);
    if (o.writers > 0) workloadEntry(w, "writer", nullptr);
    if (o.load.clients > 0) workloadEntry(w, "client", nullptr);
  } else {
    for (const Workload& wl : kWorkloads.subspan(1)) {
      if (!chosen(wl, c.workloads)) continue;
      const int64_t operations = wl.operations(c.n);
      workloadEntry(w, wl.name, &operations);
    }
  }
  w.endArray();
  w.endObject();
  return w.text();
}

int checkedRun(const RunConfig& c) {
  if (c.flavour == Flavour::kDurable) must(checkStoreFile(c.storeFile));
  if (c.dbFile) must(checkDatabase(*c.dbFile));
  emitLine(checkDocument(c) + "\n");
  return 0;
}

}  // namespace wrenmill
