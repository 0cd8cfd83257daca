#include "json_report.h"

#include <sqlite3.h>

#include <string>

#include "latency_histogram.h"
#include "output.h"

namespace wrenmill {
namespace {

// Bytes of the UTF-8 sequence starting at s[i], or 0 when it is not valid
// (overlong forms, surrogates and values above U+10FFFF are not).
size_t utf8Length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t len = 0;
  uint32_t cp = 0;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2, cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3, cp = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
      (len == 4 && (cp < 0x10000 || cp > 0x10ffff)))
    return 0;
  return len;
}

std::string number(int64_t v) { return std::to_string(v); }

// {"50": .., "90": .., "99": .., "99.9": .., "99.99": .., "max": ..}, each
// percentile given by `at` in ten-thousandths.
template <class At>
std::string percentiles(At at, int64_t max) {
  constexpr const char* kNames[] = {"50", "90", "99", "99.9", "99.99"};
  std::string s = "{";
  for (size_t i = 0; i < kReportedPercentiles.size(); ++i) {
    s += '"';
    s += kNames[i];
    s += "\": " + number(at(kReportedPercentiles[i])) + ", ";
  }
  return s + "\"max\": " + number(max) + "}";
}

std::string role(std::string_view name, const RoleResult& r) {
  return "{\"role\": " + jsonString(name) + ", \"workers\": " + number(r.workers) +
         ", \"operations\": " + number(r.operations) + ", \"ops_per_s\": " + number(r.opsPerSec) +
         ", \"percentiles_ns\": " +
         (r.latency.count() == 0
              ? std::string("null")
              : percentiles([&](int q) { return r.latency.percentile(q); }, r.latency.max())) +
         ", \"busy_waits\": " + number(r.busyWaits) +
         ", \"busy_failures\": " + number(r.busyFailures);
}

}  // namespace

std::string jsonString(std::string_view s) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else if (c >= 0x80) {
      const size_t len = utf8Length(s, i);
      if (len == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(s.substr(i, len));
        i += len;
      }
      continue;
    } else {
      out += char(c);
    }
    ++i;
  }
  return out + "\"";
}

void JsonSink::workload(const WorkloadResult& r, std::span<const int64_t> sorted) {
  const int64_t max = sorted.empty() ? 0 : sorted.back();
  phases_.push_back("{\"name\": " + jsonString(r.name) + ", \"operations\": " + number(r.count) +
                    ", \"ops_per_s\": " + number(throughput(r.count, r.elapsedNs)) +
                    ", \"p50_us\": " + number(pctSorted(sorted, 50)) +
                    ", \"p99_us\": " + number(pctSorted(sorted, 99)) + ", \"percentiles_ns\": " +
                    (sorted.empty()
                         ? std::string("null")
                         : percentiles([&](int q) { return pctSortedNs(sorted, q); }, max)) +
                    "}");
}

void JsonSink::rows(std::string_view, int64_t rows) { queryRows_ = number(rows); }

void JsonSink::concurrent(const ConcurrentResult& r) {
  std::string roles;
  if (r.readers.workers > 0) roles = role("reader", r.readers) + "}";
  if (r.writers.workers > 0) {
    if (!roles.empty()) roles += ", ";
    roles += role("writer", r.writers) + ", \"batch\": " + number(r.options.batch) +
             ", \"transactions\": " + number(r.writers.transactions) +
             ", \"rows_inserted\": " + number(r.writers.rowsInserted) + "}";
  }
  concurrent_ = "{\"seconds\": " + secondsText(r.options.measureNs) +
                ", \"warmup\": " + secondsText(r.options.warmupNs) +
                ", \"workers\": " + jsonString(r.options.processes ? "processes" : "threads") +
                ", \"roles\": [" + roles + "]}";
  if (r.walCheckpoints) checkpoints(r.checkpoints);
}

void JsonSink::checkpoints(const CheckpointCount& c) {
  checkpoints_ = "{\"count\": " + number(c.count) + ", \"total_ns\": " + number(c.totalNs) +
                 ", \"max_ns\": " + number(c.maxNs) +
                 ", \"wal_max_bytes\": " + number(c.walMaxBytes()) + "}";
}

std::string JsonSink::document() const {
  std::string options;
  for (int i = 0; const char* opt = sqlite3_compileoption_get(i); ++i)
    options += (i > 0 ? ", " : "") + jsonString(opt);
  std::string settings;
  for (const SettingReading& s : header_.settings) {
    if (!settings.empty()) settings += ", ";
    settings += jsonString(s.name) + ": " +
                (s.isNumber        ? s.value
                 : s.value.empty() ? std::string("null")
                                   : jsonString(s.value));
  }
  std::string phases;
  for (const std::string& p : phases_) phases += (phases.empty() ? "" : ", ") + p;
  return "{\"engine\": {\"name\": \"SQLite\", \"version\": " + jsonString(sqlite3_libversion()) +
         ", \"source_id\": " + jsonString(sqlite3_sourceid()) + ", \"options\": [" + options +
         "]}, \"flavour\": " + jsonString(flavourName(header_.flavour)) +
         ", \"n\": " + number(header_.n) + ", \"settings\": {" + settings + "}, \"phases\": [" +
         phases + "], \"query_rows\": " + queryRows_ + ", \"concurrent\": " + concurrent_ +
         ", \"checkpoints\": " + checkpoints_ + "}";
}

void JsonSink::finish() { emitLine(document() + "\n"); }

}  // namespace wrenmill
