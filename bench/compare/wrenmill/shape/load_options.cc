/*
 * Turns the settings of a run's load into the text used to show them.
 */
#include "shape/load_options.h"

#include "base/text.h"

namespace wrenmill {

std::string_view arrivalsName(Arrivals a) { return a == Arrivals::kPoisson ? "poisson" : "fixed"; }

std::string_view beginName(BeginMode b) {
  return b == BeginMode::kDeferred ? "deferred" : "immediate";
}

std::string_view checkpointModeName(int mode) {
  constexpr std::string_view kNames[] = {"passive", "full", "restart", "truncate"};
  return mode >= 0 && mode < 4 ? kNames[mode] : "";
}

std::string checkpointerText(const LoadOptions& load) {
  return std::string(checkpointModeName(load.checkpointerMode)) + ":" +
         secondsText(load.checkpointerNs);
}

// Rates are held in billionths, as nanoseconds are billionths of a second, so the same formatter
// serves both: 500000000 gives "0.5".
std::string rateText(int64_t rate) { return secondsText(rate); }

}  // namespace wrenmill
