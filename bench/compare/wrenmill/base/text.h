// The text helpers every layer may use: escaping for one-line messages,
// quoting of a value a message names, seconds written as the lines and the
// documents write them, and lexical path cleaning. The bottom module: it
// includes nothing of the project.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wrenmill {

// `s` with every control character (below 0x20, and 0x7f) written as an
// escape: \n, \r, \t, or \xHH. Texts from arguments, paths and settings
// pass through this before they reach a message, so a message stays one
// line.
std::string escapeControls(std::string_view s);

// `s` escaped (escapeControls) between double quotes: how a message names
// the value it refuses, "--readers \"x\": ...".
std::string quoted(std::string_view s);

// Nanoseconds as seconds, without trailing zeros: "10", "0.5",
// "0.000000001".
std::string secondsText(int64_t ns);

// Cleans a slash-separated path lexically: repeated separators collapse,
// "." elements go, "name/.." pairs cancel, ".." right after a leading "/"
// goes, leading ".." of a relative path stays. "" cleans to ".".
std::string cleanPath(std::string_view p);

}  // namespace wrenmill
