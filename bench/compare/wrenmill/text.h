// Text helpers every layer may use. The bottom module: it includes nothing
// of the project.
#pragma once

#include <cstdint>
#include <string>

namespace wrenmill {

// Nanoseconds as seconds, without trailing zeros: "10", "0.5",
// "0.000000001".
std::string secondsText(int64_t ns);

}  // namespace wrenmill
