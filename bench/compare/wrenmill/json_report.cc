/*
 * Collects a run's results as they are reported and writes them as one JSON document at the end.
 * The sink's reporting methods only store what they are given; document() then combines it with
 * header_, and finish() emits the text. The top-level keys are the same for each run: a result
 * that was not reported is null, and phases is an empty array. The helpers append to one
 * JsonWriter in call order, so some need an object already open and others need their key already
 * written.
 */
#include "json_report.h"

#include <sqlite3.h>

#include <charconv>
#include <string>

#include "json_writer.h"
#include "latency_histogram.h"
#include "load_options.h"
#include "output.h"

namespace wrenmill {
namespace {

// {"50": .., "90": .., "99": .., "99.9": .., "99.99": .., "max": ..}:
// kReportedPercentiles, then the maximum.
void percentiles(JsonWriter& w, const std::array<int64_t, 6>& ns) {
  // The order must match the array that callers fill: slots 0 to 4 follow kReportedPercentiles and
  // slot 5 is the maximum.
  constexpr const char* kNames[] = {"50", "90", "99", "99.9", "99.99", "max"};
  w.beginObject();
  for (size_t i = 0; i < ns.size(); ++i) w.key(kNames[i]).number(ns[i]);
  w.endObject();
}

// A byte count, null when the system does not give it.
void bytesOrNull(JsonWriter& w, int64_t b) {
  // A negative count marks a missing reading, while 0 is a real one and stays a number.
  if (b < 0)
    w.null();
  else
    w.number(b);
}

// The members engine_stats and process of a phase or role.
void statsMembers(JsonWriter& w, const WindowStats& s) {
  const EngineStats& e = s.engine;
  w.key("engine_stats").beginObject();
  w.key("cache_hit").number(e.cacheHit).key("cache_miss").number(e.cacheMiss);
  w.key("file_reads").number(e.fileReads).key("file_read_bytes").number(e.fileReadBytes);
  w.key("cache_write").number(e.cacheWrite).key("cache_spill").number(e.cacheSpill);
  w.key("cache_used_bytes").number(e.cacheUsedBytes);
  w.key("lookaside_used").number(e.lookasideUsed).key("lookaside_misses").number(e.lookasideMisses);
  w.key("fullscan_steps").number(e.fullscanSteps).key("sorts").number(e.sorts);
  w.key("vm_steps").number(e.vmSteps);
  w.endObject();
  const ProcessStats& p = s.process;
  w.key("process").beginObject();
  // secondsText takes nanoseconds, so the microsecond counters are scaled by 1000 first: 2500 us
  // go in as 2500000 ns.
  w.key("cpu_user_s").numberText(secondsText(p.cpuUserUs * 1000));
  w.key("cpu_sys_s").numberText(secondsText(p.cpuSysUs * 1000));
  w.key("read_bytes");
  bytesOrNull(w, p.readBytes);
  w.key("write_bytes");
  bytesOrNull(w, p.writeBytes);
  w.key("voluntary_switches").number(p.voluntarySwitches);
  w.key("involuntary_switches").number(p.involuntarySwitches);
  w.endObject();
}

// The percentiles of `h`, or null when it holds no value.
void histogramPercentiles(JsonWriter& w, const LatencyHistogram& h) {
  // Null keeps a role that recorded nothing apart from one whose latencies really were 0 ns.
  if (h.count() == 0) {
    w.null();
    return;
  }
  std::array<int64_t, 6> ns{};
  for (size_t i = 0; i < kReportedPercentiles.size(); ++i)
    ns[i] = h.percentile(kReportedPercentiles[i]);
  ns[5] = h.max();
  percentiles(w, ns);
}

// A role's members; the writer's own follow them in its object.
void roleMembers(JsonWriter& w, std::string_view name, const RoleResult& r) {
  w.key("role").string(name).key("workers").number(r.workers);
  w.key("operations").number(r.operations);
  w.key("ops_per_s").numberText(milliText(r.opsPerSecMilli));
  w.key("percentiles_ns");
  histogramPercentiles(w, r.latency);
  w.key("busy_waits").number(r.busyWaits).key("busy_failures").number(r.busyFailures);
  statsMembers(w, r.stats);
}

// The members a detailed run adds to a role, after its own.
void roleDetailMembers(JsonWriter& w, const RoleResult& r) {
  // Without detail these keys are absent altogether. With it they are all present, and the target,
  // saturated and lateness members are null when no target rate was set.
  if (!r.detail) return;
  const bool rate = r.targetRate > 0;
  w.key("target_ops_per_s");
  rate ? w.numberText(rateText(r.targetRate)) : w.null();
  w.key("saturated");
  rate ? w.boolean(r.saturated) : w.null();
  w.key("service_percentiles_ns");
  histogramPercentiles(w, r.detail->service);
  w.key("lateness_percentiles_ns");
  if (rate)
    histogramPercentiles(w, r.detail->lateness);
  else
    w.null();
}

// A number in its shortest form that reads back as itself: 0.99, not
// 0.98999999999999999.
std::string shortest(double x) {
  // The shortest form of a double takes at most 24 characters, so 32 are enough. to_chars writes
  // no terminating zero, which is why the string is built from the end pointer.
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(x);
}

// The members keys, theta and key_seed of a key choice.
void keyMembers(JsonWriter& w, const KeyChoice& k) {
  w.key("keys").string(keyKindName(k.kind));
  w.key("theta");
  // A member that does not apply to the key kind is written as null instead of being dropped, so
  // all three keys can be relied on.
  if (k.zipfian())
    w.numberText(shortest(k.theta));
  else
    w.null();
  w.key("key_seed");
  if (k.kind == KeyKind::kSequence)
    w.null();
  else
    w.numberText(std::to_string(k.seed));
}

// The intervals' list, or null when none were recorded.
void intervalsArray(JsonWriter& w, const ConcurrentResult& r) {
  if (r.intervals.empty()) {
    w.null();
    return;
  }
  // The order must be that of in.roles and kIntervalRoles, because the index k below selects from
  // all three. A role without workers is left out of each interval.
  const int workers[3] = {r.readers.workers, r.writers.workers, r.clients.workers};
  w.beginArray();
  for (const IntervalResult& in : r.intervals) {
    w.beginObject();
    w.key("t_s").numberText(secondsText(in.startNs));
    w.key("roles").beginObject();
    for (int k = 0; k < 3; ++k) {
      if (workers[k] == 0) continue;
      const IntervalResult::Role& role = in.roles[k];
      w.key(kIntervalRoles[k]).beginObject();
      w.key("operations").number(role.operations);
      // Writes six keys per role: p50_ns, p99_ns and max_ns from the response histogram, then the
      // same three with the prefix service_. Positions are per ten thousand, so 9900 is the 99th
      // percentile; 0 is no position here but selects the exact maximum instead of a bucket's
      // midpoint.
      for (const auto& [prefix, h] : {std::pair{"", &role.response}, {"service_", &role.service}})
        for (const auto& [name, at] :
             {std::pair{"p50_ns", 5000}, {"p99_ns", 9900}, {"max_ns", 0}}) {
          w.key(std::string(prefix) + name);
          if (h->count() == 0)
            w.null();
          else
            w.number(at == 0 ? h->max() : h->percentile(at));
        }
      w.endObject();
    }
    w.endObject();
    w.key("wal_bytes");
    // A negative result means there is no size to report and becomes null, so 0 still reads as a
    // real size.
    const int64_t wal = intervalWalBytes(r, in.walFrames);
    wal < 0 ? w.null() : w.number(wal);
    w.key("checkpoints").number(in.checkpoints);
    w.endObject();
  }
  w.endArray();
}

// Writes the concurrent run as one value, so the caller must have written its key. Roles without
// workers are missing from the array, and the members from arrivals on appear only when load.any()
// holds.
void concurrentObject(JsonWriter& w, const ConcurrentResult& r) {
  w.beginObject();
  w.key("seconds").numberText(secondsText(r.options.measureNs));
  w.key("warmup").numberText(secondsText(r.options.warmupNs));
  w.key("workers").string(r.options.processes ? "processes" : "threads");
  w.key("roles").beginArray();
  if (r.readers.workers > 0) {
    w.beginObject();
    roleMembers(w, "reader", r.readers);
    roleDetailMembers(w, r.readers);
    w.endObject();
  }
  if (r.writers.workers > 0) {
    w.beginObject();
    roleMembers(w, "writer", r.writers);
    // A committed transaction counts as its batch statements in operations, so 5 transactions at
    // batch 10 stand beside 50 operations.
    w.key("batch").number(r.options.batch).key("transactions").number(r.writers.transactions);
    // This count covers the whole run, warm-up included, so it can exceed what the measured
    // operations account for.
    w.key("rows_inserted").number(r.writers.rowsInserted);
    roleDetailMembers(w, r.writers);
    if (r.writers.detail) {
      w.key("lock_wait_percentiles_ns");
      histogramPercentiles(w, r.writers.detail->lockWait);
      w.key("statements_percentiles_ns");
      histogramPercentiles(w, r.writers.detail->statements);
      w.key("commit_percentiles_ns");
      histogramPercentiles(w, r.writers.detail->commit);
      w.key("busy_snapshot").number(r.writers.detail->busySnapshot);
    }
    w.endObject();
  }
  // The detail test guards the dereference below: by_type and busy_snapshot are read from it, so a
  // client role is written only together with its detail.
  if (r.clients.workers > 0 && r.clients.detail) {
    const RoleDetail& d = *r.clients.detail;
    const Mix& mix = r.options.load.mix;
    w.beginObject();
    roleMembers(w, "client", r.clients);
    w.key("mix").string(mixText(mix)).key("scan_length").number(r.options.load.scanLength);
    keyMembers(w, r.options.clientKeys);
    w.key("transactions").number(r.clients.transactions);
    w.key("rows_inserted").number(r.clients.rowsInserted);
    roleDetailMembers(w, r.clients);
    w.key("by_type").beginObject();
    for (int t = 0; t < kOpTypes; ++t) {
      // A type with no share in the mix is skipped, while one that has a share but completed
      // nothing appears with 0 operations and null percentiles.
      if (mix.percent[size_t(t)] == 0) continue;
      w.key(opTypeName(t)).beginObject();
      w.key("operations").number(d.byType[t].count()).key("percentiles_ns");
      histogramPercentiles(w, d.byType[t]);
      w.endObject();
    }
    w.endObject();
    w.key("busy_snapshot").number(d.busySnapshot);
    w.endObject();
  }
  w.endArray();
  const LoadOptions& load = r.options.load;
  if (load.any()) {
    w.key("arrivals");
    load.anyRate() ? w.string(arrivalsName(load.arrivals)) : w.null();
    // The writers' and the clients' rmw's explicit transactions; null when
    // each statement is its own implicit one.
    w.key("checkpointer");
    if (load.checkpointerNs > 0)
      w.string(std::string(checkpointModeName(load.checkpointerMode)) + ":" +
               secondsText(load.checkpointerNs));
    else
      w.null();
    w.key("long_reader");
    load.longReaderNs > 0 ? w.numberText(secondsText(load.longReaderNs)) : w.null();
    w.key("intervals");
    intervalsArray(w, r);
    w.key("begin");
    // For example, writers at batch 1 with no begin given and no rmw in the mix yield null, while
    // batch 2 yields the mode's name.
    if ((r.writers.workers > 0 && (r.options.batch > 1 || load.beginGiven)) ||
        (load.clients > 0 && load.mix[OpType::kRmw] > 0))
      w.string(beginName(load.begin));
    else
      w.null();
  }
  w.endObject();
}

}  // namespace

// Stands outside the unnamed namespace, which is closed before it and reopened after it, so it has
// external linkage unlike the helpers around it. It needs only the header, no results.
void workloadObject(JsonWriter& w, const RunHeader& h) {
  const KeyChoice& k = h.keys;
  w.beginObject();
  keyMembers(w, k);
  w.key("value_bytes");
  // Three shapes are possible: null without payloads, one number when both bounds agree, and a
  // pair otherwise. Bounds 100 and 100 give 100; 100 and 400 give [100, 400].
  if (!h.valueBytes) {
    w.null();
  } else if (h.valueBytes->min == h.valueBytes->max) {
    w.number(h.valueBytes->min);
  } else {
    w.beginArray().number(h.valueBytes->min).number(h.valueBytes->max).endArray();
  }
  w.key("hotspot");
  if (k.kind == KeyKind::kHotspot) {
    w.beginObject();
    w.key("fraction").numberText(shortest(k.hotFraction));
    w.key("share").numberText(shortest(k.hotShare));
    w.endObject();
  } else {
    w.null();
  }
  w.key("payload_column").boolean(h.valueBytes.has_value());
  w.key("cold").boolean(h.cold);
  w.endObject();
}

namespace {

void checkpointsObject(JsonWriter& w, const CheckpointCount& c) {
  w.beginObject();
  w.key("count").number(c.count).key("total_ns").number(c.totalNs);
  w.key("max_ns").number(c.maxNs).key("wal_max_bytes").number(c.walMaxBytes());
  // These two members are optional: they are left out, not null, unless byCheckpointer is set.
  if (c.byCheckpointer)
    w.key("frames_copied").number(c.framesCopied).key("incomplete").number(c.incomplete);
  w.endObject();
}

}  // namespace

// The samples must be in ascending order, since the last one is taken as the maximum. The span
// itself is not kept, only the values computed from it.
void JsonSink::workload(const WorkloadResult& r, std::span<const int64_t> sorted) {
  Phase p{r.name,
          r.count,
          throughputMilli(r.count, r.elapsedNs),
          pctSorted(sorted, 50),
          pctSorted(sorted, 99),
          std::nullopt,
          r.stats};
  // back() must not be called on an empty span. Without samples percentilesNs stays unset and
  // document() writes null for it.
  if (!sorted.empty()) {
    std::array<int64_t, 6> ns{};
    for (size_t i = 0; i < kReportedPercentiles.size(); ++i)
      ns[i] = pctSortedNs(sorted, kReportedPercentiles[i]);
    ns[5] = sorted.back();
    p.percentilesNs = ns;
  }
  phases_.push_back(p);
}

void JsonSink::rows(const WorkloadResult& r) { queryRows_ = r.rows; }

// Keeps its own copy of the result for document(). Checkpoints are passed on only for a store in
// write-ahead-log mode; otherwise checkpoints_ stays as it was.
void JsonSink::concurrent(const ConcurrentResult& r) {
  concurrent_ = std::make_unique<ConcurrentResult>(r);
  if (r.walCheckpoints) checkpoints(r.checkpoints);
}

void JsonSink::checkpoints(const CheckpointCount& c) { checkpoints_ = c; }

// Builds the text afresh from the stored members and changes none of them, so it can be called
// repeatedly and reflects what has been reported so far.
std::string JsonSink::document() const {
  JsonWriter w;
  w.beginObject();
  w.key("engine").beginObject();
  w.key("name").string("SQLite").key("version").string(sqlite3_libversion());
  w.key("source_id").string(sqlite3_sourceid());
  w.key("options").beginArray();
  // SQLite returns a null pointer past the last compile option, which ends the loop.
  for (int i = 0; const char* opt = sqlite3_compileoption_get(i); ++i) w.string(opt);
  w.endArray();
  w.endObject();
  w.key("flavour").string(flavourName(header_.flavour));
  w.key("n").number(header_.n);
  w.key("settings").beginObject();
  // Values are held as text, and isNumber decides whether one goes out unquoted. For the others an
  // empty text means null.
  for (const SettingReading& s : header_.settings) {
    w.key(s.name);
    if (s.isNumber)
      w.numberText(s.value);
    else if (s.value.empty())
      w.null();
    else
      w.string(s.value);
  }
  w.endObject();
  w.key("workload");
  workloadObject(w, header_);
  w.key("phases").beginArray();
  for (const Phase& p : phases_) {
    w.beginObject();
    w.key("name").string(p.name).key("operations").number(p.operations);
    w.key("ops_per_s").numberText(milliText(p.opsPerSecMilli));
    w.key("p50_us").number(p.p50us).key("p99_us").number(p.p99us);
    w.key("percentiles_ns");
    if (p.percentilesNs)
      percentiles(w, *p.percentilesNs);
    else
      w.null();
    // Here engine_stats and process are omitted when the phase carries no statistics, unlike
    // percentiles_ns, which becomes null.
    if (p.stats) statsMembers(w, *p.stats);
    w.endObject();
  }
  w.endArray();
  w.key("query_rows");
  if (queryRows_)
    w.number(*queryRows_);
  else
    w.null();
  w.key("concurrent");
  if (concurrent_)
    concurrentObject(w, *concurrent_);
  else
    w.null();
  w.key("checkpoints");
  if (checkpoints_)
    checkpointsObject(w, *checkpoints_);
  else
    w.null();
  w.endObject();
  return w.text();
}

// Must come after the last result is reported, because anything stored later is not in the emitted
// text.
void JsonSink::finish() { emitLine(document() + "\n"); }

}  // namespace wrenmill
