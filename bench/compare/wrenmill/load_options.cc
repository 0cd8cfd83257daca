/*
 * Turns the text of the load options into LoadOptions fields, one option per call, then judges the
 * combination. isLoadOption tells which names readLoadOption takes, and the reader relies on it: a
 * name it does not recognise is read as --arrivals. Conflicts between options, or with the reader
 * and writer counts, are left to checkLoad, which has to run after the last option is read. A
 * problem comes back as text, in `problem` beside a false return or as checkLoad's result, where
 * an empty string means no conflict.
 */
#include "load_options.h"

#include "cli.h"
#include "output.h"
#include "text.h"

namespace wrenmill {
namespace {

std::string quoted(std::string_view s) {
  std::string q(1, '"');
  q += escapeControls(s);
  q += '"';
  return q;
}

// A rate: a decimal number above 0, at most kMaxRate, at most 9 decimals.
bool readRate(std::string_view name, std::string_view value, int64_t& out, std::string& problem) {
  const size_t point = value.find('.');
  // Only text made of digits and points gets this message; other malformed text falls through to
  // the general one below. 1.0000000001 has 10 decimals and is refused here.
  if (point != std::string_view::npos && value.size() - point - 1 > 9 &&
      value.find_first_not_of("0123456789.") == std::string_view::npos) {
    problem = std::string(name) + " " + quoted(value) + ": at most 9 decimals";
    return false;
  }
  // The rate is read as if it were seconds, so it is held in billionths: 2.5 operations per second
  // is stored as 2500000000, and the limit is scaled to match.
  if (!parseSeconds(value, out) || out == 0 || out > kMaxRate * 1'000'000'000) {
    problem = std::string(name) + " " + quoted(value) +
              ": not a number of operations per second above 0 (at most " +
              std::to_string(kMaxRate) + ")";
    return false;
  }
  return true;
}

}  // namespace

std::string_view arrivalsName(Arrivals a) { return a == Arrivals::kPoisson ? "poisson" : "fixed"; }

std::string_view beginName(BeginMode b) {
  return b == BeginMode::kDeferred ? "deferred" : "immediate";
}

bool isLoadOption(std::string_view name) {
  return name == "--reader-rate" || name == "--writer-rate" || name == "--arrivals" ||
         name == "--begin" || name == "--clients" || name == "--client-rate" || name == "--mix" ||
         name == "--scan-length" || name == "--long-reader" || name == "--checkpointer" ||
         name == "--interval";
}

bool readLoadOption(std::string_view name, std::string_view value, LoadOptions& out,
                    std::string& problem) {
  if (name == "--reader-rate") return readRate(name, value, out.readerRate, problem);
  if (name == "--writer-rate") return readRate(name, value, out.writerRate, problem);
  if (name == "--client-rate") return readRate(name, value, out.clientRate, problem);
  if (name == "--checkpointer") {
    // Without a colon, substr takes the whole value as the mode, so a bare "full" still matches a
    // name. The npos test below is what refuses it, and it has to come before substr(colon + 1),
    // where npos + 1 would wrap to 0.
    const size_t colon = value.find(':');
    const std::string_view mode = value.substr(0, colon);
    int m = -1;
    for (int i = 0; i < 4; ++i)
      if (mode == checkpointModeName(i)) m = i;
    if (m < 0 || colon == std::string_view::npos ||
        !parseSeconds(value.substr(colon + 1), out.checkpointerNs) || out.checkpointerNs == 0) {
      // Zero is how checkLoad tells that no checkpointer was asked for, so a refused value leaves
      // none behind.
      out.checkpointerNs = 0;
      problem = "--checkpointer " + quoted(value) +
                ": not MODE:SECONDS, MODE passive, full, restart or truncate, SECONDS above 0";
      return false;
    }
    out.checkpointerMode = m;
    return true;
  }
  if (name == "--long-reader" || name == "--interval") {
    int64_t& ns = name == "--interval" ? out.intervalNs : out.longReaderNs;
    if (!parseSeconds(value, ns) || ns == 0) {
      ns = 0;
      problem = std::string(name) + " " + quoted(value) +
                ": not a number of seconds above 0 (at most " + std::to_string(kMaxSeconds) +
                ", 9 decimals)";
      return false;
    }
    return true;
  }
  if (name == "--mix") {
    out.mixGiven = true;
    if (!parseMix(value, out.mix, problem)) return false;
    // A mix brings its own default scan length, but an explicit --scan-length wins in either
    // order: given earlier, its flag blocks this assignment; given later, it overwrites the
    // default.
    if (!out.scanLengthGiven)
      out.scanLength = drawsScanLength(out.mix) ? kPresetScanLength : kScanLength;
    return true;
  }
  if (name == "--clients" || name == "--scan-length") {
    const bool clients = name == "--clients";
    const int64_t v = parseCount(value);
    const int64_t most = clients ? kMaxWorkers : kMaxScanLength;
    // Zero clients is accepted and means none, while a scan needs at least one row. The range test
    // comes before the narrowing to int below.
    if (v < (clients ? 0 : 1) || v > most) {
      problem = std::string(name) + " " + quoted(value) + ": not a whole number from " +
                (clients ? "0" : "1") + " to " + std::to_string(most);
      return false;
    }
    if (clients) {
      out.clients = int(v);
    } else {
      out.scanLength = v;
      out.scanLengthGiven = true;
    }
    return true;
  }
  if (name == "--begin") {
    out.beginGiven = true;
    if (value == "immediate" || value == "deferred") {
      out.begin = value == "immediate" ? BeginMode::kImmediate : BeginMode::kDeferred;
      return true;
    }
    problem = "--begin " + quoted(value) + ": not immediate or deferred";
    return false;
  }
  // --arrivals
  out.arrivalsGiven = true;
  if (value == "fixed" || value == "poisson") {
    out.arrivals = value == "fixed" ? Arrivals::kFixed : Arrivals::kPoisson;
    return true;
  }
  problem = "--arrivals " + quoted(value) + ": not fixed or poisson";
  return false;
}

// Returns the first conflict found, so the order of the tests decides which message the user sees.
// The options count as given when their value is above 0 or their flag is set.
std::string checkLoad(const LoadOptions& load, int readers, int writers) {
  if (load.readerRate > 0 && readers == 0) return "--reader-rate needs --readers above 0";
  if (load.writerRate > 0 && writers == 0) return "--writer-rate needs --writers above 0";
  if (load.beginGiven && writers == 0 && load.clients == 0)
    return "--begin needs --writers or --clients above 0";
  if (load.longReaderNs > 0 && writers == 0 && load.clients == 0)
    return "--long-reader needs --writers or --clients above 0: without writes no log grows";
  if (load.checkpointerNs > 0 && writers == 0 && load.clients == 0)
    return "--checkpointer needs --writers or --clients above 0: without writes no log grows";
  if (load.arrivalsGiven && !load.anyRate())
    return "--arrivals needs a rate: --reader-rate, --writer-rate or --client-rate";
  // Without clients, the options that only shape clients are refused by name and the check ends
  // here; the rules after this block concern runs with clients.
  if (load.clients == 0) {
    for (auto [given, name] :
         {std::pair{load.clientRate > 0, "--client-rate"}, std::pair{load.mixGiven, "--mix"},
          std::pair{load.scanLengthGiven, "--scan-length"}})
      if (given) return std::string(name) + " needs --clients above 0";
    return "";
  }
  if (!load.mixGiven) return "--clients needs --mix";
  // The sum is taken in 64 bits, so large counts cannot overflow int before they are compared.
  if (int64_t(readers) + writers + load.clients > kMaxWorkers)
    return "--readers, --writers and --clients: at most " + std::to_string(kMaxWorkers) +
           " workers in all";
  return "";
}

// A name's position is the mode number: readLoadOption tries 0 to 3 against this list, so "full"
// is stored as 1. Reordering the names changes what is stored, and a new one also needs both
// bounds of 4 raised. Numbers outside the list give an empty name.
std::string_view checkpointModeName(int mode) {
  constexpr std::string_view kNames[] = {"passive", "full", "restart", "truncate"};
  return mode >= 0 && mode < 4 ? kNames[mode] : "";
}

// Rates share the billionths scale of durations in nanoseconds, so the seconds formatter serves
// for both.
std::string rateText(int64_t rate) { return secondsText(rate); }

}  // namespace wrenmill
