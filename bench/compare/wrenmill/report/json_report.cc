/*
 * Collects the results of a run and writes them as one JSON document. The JsonSink methods that
 * receive results store a summary, a total or a copy; nothing is printed until finish, which calls
 * document and emits its text. Most members come from lists of Figure: jsonMembers picks the
 * figures by section, opens and closes the nested objects, and leaves each key to jsonKey and each
 * value to jsonValue. The remaining members are written by hand. Most values that do not apply are
 * written as null and not left out, so a reader can tell them from zero.
 */
#include "report/json_report.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "base/json_writer.h"
#include "base/output.h"
#include "measure/latency_histogram.h"
#include "results/figures.h"
#include "shape/load_options.h"
#include "workloads/workloads.h"

namespace wrenmill {
namespace {

// {"50": .., "90": .., "99": .., "99.9": .., "99.99": .., "max": ..}:
// kReportedPercentiles, then the maximum.
void percentiles(JsonWriter& w, const std::array<int64_t, 6>& ns) {
  // The names pair with ns by position, so a change to kReportedPercentiles must be made here too.
  constexpr const char* kNames[] = {"50", "90", "99", "99.9", "99.99", "max"};
  w.beginObject();
  for (size_t i = 0; i < ns.size(); ++i) w.key(kNames[i]).number(ns[i]);
  w.endObject();
}

// The percentiles of `h`, or null when it holds no value.
void histogramPercentiles(JsonWriter& w, const LatencyHistogram& h) {
  if (h.count() == 0) {
    w.null();
    return;
  }
  // The loop fills the leading places from kReportedPercentiles, and the last, ns[5], is kept for
  // the maximum. Values stay in nanoseconds, unlike the microseconds of the text report.
  std::array<int64_t, 6> ns{};
  for (size_t i = 0; i < kReportedPercentiles.size(); ++i)
    ns[i] = h.percentile(kReportedPercentiles[i]);
  ns[5] = h.max();
  percentiles(w, ns);
}

// A figure's value as the document writes it.
void jsonValue(JsonWriter& w, const Figure& f) {
  // This test comes before the switch because a null figure need not have the histogram or
  // percentiles pointer that two of the cases follow.
  if (f.null) {
    w.null();
    return;
  }
  switch (f.kind) {
    case FigureKind::kCount:
    case FigureKind::kNanos:
      w.number(f.value);
      return;
    case FigureKind::kOpsPerSec:
    case FigureKind::kWholeRate:
      // numberText writes digits that are already formatted as a JSON number, without quotes, so
      // the decimals are those of the text helper and not of a conversion to double.
      w.numberText(milliText(f.value));
      return;
    case FigureKind::kRateAsked:
      w.numberText(rateText(f.value));
      return;
    case FigureKind::kSeconds:
      w.numberText(secondsText(f.value));
      return;
    case FigureKind::kBytes:
      // A negative count means there is no reading, as in the text report, where it prints as "-".
      f.value < 0 ? w.null() : w.number(f.value);
      return;
    case FigureKind::kFlag:
      w.boolean(f.value != 0);
      return;
    case FigureKind::kText:
      w.string(f.text);
      return;
    case FigureKind::kNumberText:
      w.numberText(f.text);
      return;
    case FigureKind::kLatency:
      histogramPercentiles(w, *f.histogram);
      return;
    case FigureKind::kPercentiles:
      percentiles(w, *f.percentiles);
      return;
  }
}

// A figure's key: a latency's "<name>_percentiles_ns" ("percentiles_ns"
// unnamed), a duration's "<name>_ns".
std::string jsonKey(const Figure& f) {
  // An explicit key wins over the rules below. Without one, a latency named "service" becomes
  // "service_percentiles_ns" and a duration named "x" becomes "x_ns".
  if (!f.jsonKey.empty()) return f.jsonKey;
  if (f.kind == FigureKind::kLatency)
    return f.name.empty() ? "percentiles_ns" : f.name + "_percentiles_ns";
  if (f.kind == FigureKind::kNanos) return f.name + "_ns";
  return f.name;
}

// The members of `figures` the document has, sections in `order`; the
// figures of one group (and subgroup) in a row make one object.
void jsonMembers(JsonWriter& w, const Figures& figures, std::span<const int> order) {
  // The open group and subgroup are remembered by pointers into figures, so figures must outlive
  // the call; a temporary passed as the argument does.
  const char* group = nullptr;
  const std::string* subgroup = nullptr;
  auto closeSubgroup = [&] {
    if (subgroup != nullptr) w.endObject();
    subgroup = nullptr;
  };
  // For each section the whole list is read again, so order decides the order of sections and the
  // list decides the order within one. A group that returns after another came between would open
  // a second object under the same key, so its figures must stay next to each other.
  for (int section : order) {
    for (const Figure& f : figures) {
      if (f.section != section || (f.formats & kInJson) == 0) continue;
      // Groups are compared by address first and then by text, because equal string literals need
      // not share an address. Two null groups count as the same.
      const bool sameGroup = group == f.group || (group != nullptr && f.group != nullptr &&
                                                  std::string_view(group) == f.group);
      if (!sameGroup) {
        // The subgroup's object lies inside the group's, so it has to be closed first. This also
        // makes an equally named subgroup in the next group open afresh.
        closeSubgroup();
        if (group != nullptr) w.endObject();
        group = f.group;
        if (group != nullptr) w.key(group).beginObject();
      }
      // A figure without a subgroup closes the open one as well, and is then written directly into
      // the group.
      if (subgroup != nullptr && *subgroup != f.subgroup) closeSubgroup();
      if (subgroup == nullptr && !f.subgroup.empty()) {
        subgroup = &f.subgroup;
        w.key(f.subgroup).beginObject();
      }
      w.key(jsonKey(f));
      jsonValue(w, f);
    }
  }
  // Objects still open after the last figure are closed here, so the writer is back at the
  // caller's level. A group therefore cannot span two calls.
  closeSubgroup();
  if (group != nullptr) w.endObject();
}

// The members engine_stats and process of a phase or role.
void statsMembers(JsonWriter& w, const WindowStats& s) {
  jsonMembers(w, statsFigures(s), kStatsOrder.json);
}

// A role's object: its figures, its counters among them.
void roleObject(JsonWriter& w, const char* name, const RoleResult& r, const ConcurrentOptions& o) {
  const Figures figures = roleFigures(name, r, o);
  w.beginObject();
  // The counters are not among the role's figures but have a place in the order, so the sections
  // are written one at a time and statsMembers steps in at its turn.
  for (int section : kRoleOrder.json) {
    if (section == kRoleStatsSection)
      statsMembers(w, r.stats);
    else
      jsonMembers(w, figures, std::span<const int>(&section, 1));
  }
  w.endObject();
}

// The intervals' list, or null when none were recorded.
void intervalsArray(JsonWriter& w, const ConcurrentResult& r) {
  if (r.intervals.empty()) {
    w.null();
    return;
  }
  // Same order as kIntervalRoles and in.roles, which share the index k. A role without workers is
  // left out of the object.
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
      // The two loops make six members, "p50_ns", "p99_ns" and "max_ns" and the same with
      // "service_" in front. The position 0 marks the maximum, which is read from max and not from
      // percentile.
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
    const int64_t wal = intervalWalBytes(r, in.walFrames);
    wal < 0 ? w.null() : w.number(wal);
    w.key("checkpoints").number(in.checkpoints);
    w.endObject();
  }
  w.endArray();
}

// Writes the settings and roles of a concurrent run. The members on arrivals, checkpointer, long
// reader, intervals and begin appear only when load.any() holds; within that block each is
// present, as null if unused.
void concurrentObject(JsonWriter& w, const ConcurrentResult& r) {
  w.beginObject();
  w.key("seconds").numberText(secondsText(r.options.measureNs));
  w.key("warmup").numberText(secondsText(r.options.warmupNs));
  w.key("workers").string(r.options.processes ? "processes" : "threads");
  w.key("roles").beginArray();
  for (const auto& [name, role] : rolesOf(r)) {
    // A client's object comes with its detail, which every run with
    // clients has.
    if (role->workers > 0 && (role != &r.clients || role->detail))
      roleObject(w, name, *role, r.options);
  }
  w.endArray();
  const LoadOptions& load = r.options.load;
  if (load.any()) {
    w.key("arrivals");
    load.anyRate() ? w.string(arrivalsName(load.arrivals)) : w.null();
    // The writers' and the clients' rmw's explicit transactions; null when
    // each statement is its own implicit one.
    w.key("checkpointer");
    // The mode and the period are joined in one string, "<mode>:<seconds>".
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
    // One operation per batch with no begin given leaves the writers on implicit transactions, so
    // the value is null; a batch of 10, or a mix with a share of rmw, gives the name of the begin
    // mode.
    if ((r.writers.workers > 0 && (r.options.batch > 1 || load.beginGiven)) ||
        (load.clients > 0 && load.mix[OpType::kRmw] > 0))
      w.string(beginName(load.begin));
    else
      w.null();
  }
  w.endObject();
}

}  // namespace

void workloadObject(JsonWriter& w, const RunHeader& h) {
  const KeyChoice& k = h.keys;
  w.beginObject();
  Figures keys;
  keyFigures(keys, k, 0);
  jsonMembers(w, keys, kWorkloadOrder.json);
  w.key("value_bytes");
  // Three shapes tell the cases apart: null without a value size, one number when min and max are
  // equal, and otherwise the pair, such as [100,200].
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
  jsonMembers(w, checkpointFigures(c), kCheckpointOrder.json);
  w.endObject();
}

}  // namespace

// Reduces the workload to a summary at once, because Reporter reuses its sort buffer for the next
// workload and the sorted view does not last.
void JsonSink::workload(const WorkloadResult& r, std::span<const int64_t> sorted) {
  phases_.push_back(summarize(r, sorted));
}

void JsonSink::totals(const WorkloadResult& r) {
  // Totals past the fixed size of totals_ are dropped, and a workload without a total takes no
  // place.
  if (r.total && totalCount_ < totals_.size()) totals_[totalCount_++] = {r.name, *r.total};
}

// Copies the whole result, since the document is written later. The checkpoints are stored apart
// as well, because they are a member of the document itself and not of "concurrent".
void JsonSink::concurrent(const ConcurrentResult& r) {
  concurrent_ = std::make_unique<ConcurrentResult>(r);
  if (r.walCheckpoints) checkpoints(r.checkpoints);
}

void JsonSink::checkpoints(const CheckpointCount& c) { checkpoints_ = c; }

// Builds the text from the stored state without changing it. The order of the calls is the order
// of the members.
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
  // A setting's value is held as text: it is written bare when it is a number, as null when it is
  // empty and as a string otherwise.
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
  for (const WorkloadSummary& p : phases_) {
    w.beginObject();
    jsonMembers(w, workloadFigures(p), kWorkloadOrder.json);
    if (p.stats) statsMembers(w, *p.stats);
    w.endObject();
  }
  w.endArray();
  // Each workload's totals, null when it did not run.
  for (const Workload& wl : kWorkloads) {
    if (wl.total == nullptr) continue;
    w.key(std::string(wl.name) + "_" + wl.total);
    // Looks for the stored total by workload and by name. If two match, the later one is written.
    const KeptTotal* kept = nullptr;
    for (size_t i = 0; i < totalCount_; ++i)
      if (totals_[i].workload == wl.name && std::string_view(totals_[i].total.name) == wl.total)
        kept = &totals_[i];
    if (kept != nullptr)
      w.number(kept->total.value);
    else
      w.null();
  }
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
  // These texts go in unchanged, so each must already be a complete JSON value.
  for (const auto& [key, json] : extras_) w.key(key).raw(json);
  w.endObject();
  return w.text();
}

void JsonSink::finish() { emitLine(document() + "\n"); }

}  // namespace wrenmill
