// The replay file's encodings, shared by the preloaded library (which
// writes them) and wrenmill-capture (which reads the files back for the
// manifest): percent-escaped text, hex blobs, and the redaction of bound
// values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace capture {

// The replay format's version: the first line of every replay file is
// "wrenmill-replay 1".
inline constexpr int kReplayVersion = 1;

// Appends `s` with every byte outside '!'..'~' and every '%' written as
// %HH, so that any byte survives and a field never holds a blank.
void append_escaped(std::string& out, std::string_view s);

// Appends the lower-case hex of `len` bytes.
void append_hex(std::string& out, const void* p, std::size_t len);

// Replaces a bound value of `type` ('t' text or 'b' blob) by bytes of the
// same length derived from SHA-256 over `key`, the type and the value: the
// same input gives the same output under one key. Text comes out as
// letters and digits, valid UTF-8 of the same byte length.
std::string redact(std::string_view key, char type, std::string_view value);

}  // namespace capture
