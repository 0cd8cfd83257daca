// A JSON text written in order, laid out as wrenmill's documents are: ": "
// after each key and ", " between members and elements, no other white
// space. Objects and arrays are opened and closed; in an object each value
// follows its key(). The writer places the separators; the caller keeps
// the nesting (each begin closed by its end, a key before each member).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wrenmill {

// `s` as a JSON string, quotes included: '"', '\' and control characters
// escaped, and each byte that is not part of valid UTF-8 written as U+FFFD.
std::string jsonString(std::string_view s);

class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  // The key of the next member.
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view s);
  JsonWriter& number(int64_t v);
  // A number already written in decimal ("2.5", or a setting's value as
  // the engine gave it), taken as it is.
  JsonWriter& numberText(std::string_view decimal);
  JsonWriter& boolean(bool v);
  // A value already written as JSON (another writer's text()).
  JsonWriter& raw(std::string_view json) { return numberText(json); }
  JsonWriter& null();

  // The text written so far.
  const std::string& text() const { return out_; }

 private:
  // The separator before a value: ", " unless it is the first of its
  // container or follows its key.
  void separate();
  JsonWriter& open(char c);
  JsonWriter& close(char c);

  std::string out_;
  std::vector<bool> empty_;  // per open container: nothing in it yet
  bool afterKey_ = false;    // a key was written; its value comes next
};

}  // namespace wrenmill
