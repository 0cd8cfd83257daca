/*
 * Turns run results into flat lists of figures that the text lines and the JSON document share.
 * Small builders make each figure, and adjusters then limit it to the document or give it a key
 * there. Every figure carries a section number, and the section orders defined here say which
 * sections a format writes and in what sequence; within a section, list order stands. Latency
 * figures only point at their histograms, so a list must not outlive the result it was built from.
 */
#include "results/figures.h"

#include <charconv>

#include "shape/load_options.h"
#include "shape/mix.h"

namespace wrenmill {
namespace {

// Leaves kind and formats at the defaults of Figure; the other builders and adjusters change only
// what differs.
Figure count(std::string name, int64_t v, int section = 0) {
  Figure f;
  f.name = std::move(name);
  f.value = v;
  f.section = section;
  return f;
}

Figure of(FigureKind kind, std::string name, int64_t v, int section = 0) {
  Figure f = count(std::move(name), v, section);
  f.kind = kind;
  return f;
}

Figure word(std::string name, std::string text, int section = 0) {
  Figure f;
  f.name = std::move(name);
  f.kind = FigureKind::kText;
  f.text = std::move(text);
  f.section = section;
  return f;
}

// Keeps the address of `h`, not a copy. The text writer reads the count and percentiles through it
// later, so never pass a temporary.
Figure latency(std::string name, const LatencyHistogram& h, int section = 0) {
  Figure f;
  f.name = std::move(name);
  f.kind = FigureKind::kLatency;
  f.histogram = &h;
  f.section = section;
  return f;
}

// A figure not known here: null in the document, left out of the line.
Figure none(std::string name, int section) {
  Figure f;
  f.name = std::move(name);
  f.null = true;
  f.formats = kInJson;
  f.section = section;
  return f;
}

// Replaces the whole format mask, so textFields skips the figure.
Figure jsonOnly(Figure f) {
  f.formats = kInJson;
  return f;
}

// Lets a figure have an empty name, which makes the line print its bare value, and still have a
// key in the document.
Figure keyed(Figure f, std::string key) {
  f.jsonKey = std::move(key);
  return f;
}

// The stats' sections: the lines keep the file reads, added later, at
// their end; the document has them beside the page cache's misses.
enum StatsSection { kCache, kFileReads, kEngine, kProcess };
// A section absent from an order is dropped from that format, so a new section must be added to
// both arrays unless that is intended.
constexpr int kStatsText[] = {kCache, kEngine, kProcess, kFileReads};
constexpr int kStatsJson[] = {kCache, kFileReads, kEngine, kProcess};

// A role's sections: its name, its workers, its operations, rate and
// latency, its counters (the document's), its busy figures, its own
// figures, a rate's, and the rest of a detailed run's.
enum RoleSection { kName, kWorkers, kCore, kStats, kBusy, kOwn, kRate, kDetail };
// The counters' section number is also known outside this file, so reordering the enum must keep
// the two equal.
static_assert(kStats == kRoleStatsSection);
// kStats is left out because a role's counters get a line of their own from statsLine.
constexpr int kRoleText[] = {kName, kCore, kWorkers, kOwn, kBusy, kRate, kDetail};
constexpr int kRoleJson[] = {kName, kWorkers, kCore, kBusy, kStats, kOwn, kRate, kDetail};

// For lists that use only the default section 0, where list order alone decides.
constexpr int kOne[] = {0};

}  // namespace

// to_chars without a precision gives the fewest digits that read back as the same double, whatever
// the locale: 0.99 gives "0.99", not "0.990000". The longest such text is 24 characters, so the
// buffer suffices.
std::string shortest(double x) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(x);
}

void keyFigures(Figures& out, const KeyChoice& k, int section) {
  out.push_back(word("keys", std::string(keyKindName(k.kind)), section));
  // The empty text for keys that are not zipfian goes together with the null flag set below.
  Figure theta = jsonOnly(word("theta", k.zipfian() ? shortest(k.theta) : "", section));
  theta.kind = FigureKind::kNumberText;
  theta.null = !k.zipfian();
  out.push_back(theta);
  Figure seed = jsonOnly(word("key_seed", std::to_string(k.seed), section));
  seed.kind = FigureKind::kNumberText;
  // Sequential keys report no seed.
  seed.null = k.kind == KeyKind::kSequence;
  out.push_back(seed);
}

const SectionOrder kStatsOrder{kStatsText, kStatsJson};
const SectionOrder kWorkloadOrder{kOne, kOne};
const SectionOrder kRoleOrder{kRoleText, kRoleJson};
const SectionOrder kCheckpointOrder{kOne, kOne};

// Each figure's group names the object it belongs to. CPU times arrive in microseconds and are
// multiplied by 1000 because kSeconds figures hold nanoseconds: 1500 us becomes 1500000.
Figures statsFigures(const WindowStats& s) {
  const EngineStats& e = s.engine;
  const ProcessStats& p = s.process;
  auto in = [](const char* group, Figure f) {
    f.group = group;
    return f;
  };
  const char* kE = "engine_stats";
  const char* kP = "process";
  return {
      in(kE, count("cache_hit", e.cacheHit, kCache)),
      in(kE, count("cache_miss", e.cacheMiss, kCache)),
      in(kE, count("file_reads", e.fileReads, kFileReads)),
      in(kE, count("file_read_bytes", e.fileReadBytes, kFileReads)),
      in(kE, count("cache_write", e.cacheWrite, kEngine)),
      in(kE, count("cache_spill", e.cacheSpill, kEngine)),
      in(kE, count("cache_used_bytes", e.cacheUsedBytes, kEngine)),
      in(kE, count("lookaside_used", e.lookasideUsed, kEngine)),
      in(kE, count("lookaside_misses", e.lookasideMisses, kEngine)),
      in(kE, count("fullscan_steps", e.fullscanSteps, kEngine)),
      in(kE, count("sorts", e.sorts, kEngine)),
      in(kE, count("vm_steps", e.vmSteps, kEngine)),
      in(kP, of(FigureKind::kSeconds, "cpu_user_s", p.cpuUserUs * 1000, kProcess)),
      in(kP, of(FigureKind::kSeconds, "cpu_sys_s", p.cpuSysUs * 1000, kProcess)),
      in(kP, of(FigureKind::kBytes, "read_bytes", p.readBytes, kProcess)),
      in(kP, of(FigureKind::kBytes, "write_bytes", p.writeBytes, kProcess)),
      in(kP, count("voluntary_switches", p.voluntarySwitches, kProcess)),
      in(kP, count("involuntary_switches", p.involuntarySwitches, kProcess)),
  };
}

// `sorted` must be ascending: percentiles are picked by position and the maximum is taken from the
// end.
WorkloadSummary summarize(const WorkloadResult& r, std::span<const int64_t> sorted) {
  // Initialized by position, so these values must follow the field order of WorkloadSummary.
  WorkloadSummary w{r.name,
                    r.count,
                    throughputMilli(r.count, r.elapsedNs),
                    pctSorted(sorted, 50),
                    pctSorted(sorted, 99),
                    std::nullopt,
                    r.stats};
  // Without samples percentilesNs stays unset, which workloadFigures turns into a null.
  if (!sorted.empty()) {
    std::array<int64_t, 6> ns{};
    for (size_t i = 0; i < kReportedPercentiles.size(); ++i)
      ns[i] = pctSortedNs(sorted, kReportedPercentiles[i]);
    // The last slot is the maximum, so kReportedPercentiles may hold at most five entries.
    ns[5] = sorted.back();
    w.percentilesNs = ns;
  }
  return w;
}

// The unnamed figures print as bare values in list order. The rate is in thousandths and the line
// cuts it to whole operations: 1234567 prints as 1234. workloadLine strips one leading space, so
// at least one figure must reach the text.
Figures workloadFigures(const WorkloadSummary& w) {
  Figure pct = jsonOnly(count("percentiles_ns", 0));
  pct.kind = FigureKind::kPercentiles;
  pct.percentiles = w.percentilesNs;
  pct.null = !pct.percentiles;
  return {
      keyed(word("", std::string(w.name)), "name"),
      keyed(count("", w.operations), "operations"),
      keyed(of(FigureKind::kWholeRate, "", w.opsPerSecMilli), "ops_per_s"),
      keyed(count("", w.p50us), "p50_us"),
      keyed(count("", w.p99us), "p99_us"),
      pct,
  };
}

// An empty list when the workload has no total.
Figures workloadTotals(const WorkloadResult& r) {
  if (!r.total) return {};
  return {count(r.total->name, r.total->value)};
}

// The result points into `r` and its detail. The name figure must stay in the first text section,
// since roleLine cuts the leading space and expects the name there.
Figures roleFigures(const char* name, const RoleResult& r, const ConcurrentOptions& o) {
  Figures f = {
      keyed(word("", name, kName), "role"),
      count("workers", r.workers, kWorkers),
      keyed(count("", r.operations, kCore), "operations"),
      keyed(of(FigureKind::kOpsPerSec, "", r.opsPerSecMilli, kCore), "ops_per_s"),
      latency("", r.latency, kCore),
      count("busy_waits", r.busyWaits, kBusy),
      count("busy_failures", r.busyFailures, kBusy),
  };
  // As a string_view the name is compared by content; comparing the char pointers would compare
  // addresses.
  const std::string_view role = name;
  const bool writer = role == "writer";
  const bool client = role == "client";
  if (writer) {
    f.push_back(count("batch", o.batch, kOwn));
    f.push_back(count("transactions", r.transactions, kOwn));
  }
  if (client) {
    f.push_back(word("mix", mixText(o.load.mix), kOwn));
    f.push_back(jsonOnly(count("scan_length", o.load.scanLength, kOwn)));
    keyFigures(f, o.clientKeys, kOwn);
    f.push_back(jsonOnly(count("transactions", r.transactions, kOwn)));
  }
  if (writer || client) f.push_back(count("rows_inserted", r.rowsInserted, kOwn));
  // A run without detail ends here, so its line has none of the fields below.
  if (!r.detail) return f;
  const RoleDetail& d = *r.detail;
  // With a rate: the rate asked, whether the role fell behind it, and the
  // service time and lateness beside the response time of the leading
  // percentiles. Without one the line has none of them, the document
  // all, null but the service time.
  if (r.targetRate > 0) {
    f.push_back(of(FigureKind::kRateAsked, "target_ops_per_s", r.targetRate, kRate));
    f.push_back(of(FigureKind::kFlag, "saturated", r.saturated, kRate));
    f.push_back(latency("service", d.service, kRate));
    f.push_back(latency("lateness", d.lateness, kRate));
  } else {
    f.push_back(none("target_ops_per_s", kRate));
    f.push_back(none("saturated", kRate));
    f.push_back(jsonOnly(latency("service", d.service, kRate)));
    // none() does not make a latency figure, so the document's key is spelled out whole.
    f.push_back(none("lateness_percentiles_ns", kRate));
  }
  if (writer) {
    // Where its transactions' time went.
    f.push_back(latency("lock_wait", d.lockWait, kDetail));
    f.push_back(latency("statements", d.statements, kDetail));
    f.push_back(latency("commit", d.commit, kDetail));
  }
  if (client) {
    // Each type of its mix: its operations and their latency.
    for (int t = 0; t < kOpTypes; ++t) {
      // Types with no share in the mix are left out of both formats.
      if (o.load.mix.percent[size_t(t)] == 0) continue;
      const std::string type(opTypeName(t));
      // The count comes from the type's own histogram. The line writes it as "<type>_ops N", the
      // document as "operations" under by_type and the type.
      Figure ops = keyed(count(type + "_ops", d.byType[t].count(), kDetail), "operations");
      Figure lat = keyed(latency(type, d.byType[t], kDetail), "percentiles_ns");
      // Operations go in before latency, the order the line prints them.
      for (Figure* x : {&ops, &lat}) {
        x->group = "by_type";
        x->subgroup = type;
        f.push_back(std::move(*x));
      }
    }
  }
  // Its busy errors no retry could cure.
  if (writer || client) f.push_back(count("busy_snapshot", d.busySnapshot, kDetail));
  return f;
}

// kNanos figures hold nanoseconds; the line adds "_us" to the name and divides by 1000,
// truncating: a total of 2500999 prints as "total_us 2500".
Figures checkpointFigures(const CheckpointCount& c) {
  Figures f = {
      keyed(count("", c.count), "count"),
      of(FigureKind::kNanos, "total", c.totalNs),
      of(FigureKind::kNanos, "max", c.maxNs),
      count("wal_max_bytes", c.walMaxBytes()),
  };
  // These two appear only when byCheckpointer is set, so other runs keep the shorter line.
  if (c.byCheckpointer) {
    f.push_back(count("frames_copied", c.framesCopied));
    f.push_back(count("incomplete", c.incomplete));
  }
  return f;
}

}  // namespace wrenmill
