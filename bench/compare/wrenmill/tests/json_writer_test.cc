/*
 * Checks the JSON text layer: jsonString, which quotes and escapes one string, and JsonWriter,
 * which builds a document through chained calls ending in text(). Most expectations are exact
 * output text, spaces after commas and colons included. One test instead runs every byte value
 * through a real parser to show that arbitrary input still makes a valid document.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace wrenmill {
namespace {

TEST(JsonString, Escapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r", "\"\\n\\t\\r\""},
      {std::string("\x01\x1f\x00", 3), "\"\\u0001\\u001f\\u0000\""},
      {"\x7f", "\"\x7f\""},  // DEL is allowed as it is
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xff", "\"\\ufffd\""},                                   // never valid in UTF-8
      {"\xc3", "\"\\ufffd\""},                                   // cut short
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // overlong "/"
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(jsonString(c.in), c.want) << c.in;
}

TEST(JsonString, HostileTextStaysOneValidString) {
  std::string all;
  // Ascending order puts the 128 ASCII bytes first, so they are the first 128 characters read
  // back. Above them no lead byte is followed by a continuation byte, so the upper half holds no
  // valid sequence.
  for (int c = 0; c < 256; ++c) all += char(c);
  const std::string doc = "{\"s\": " + jsonString(all) + "}";
  EXPECT_EQ(test::jsonTool(doc).status, 0) << doc;
  // Every ASCII byte comes back as it was.
  EXPECT_EQ(test::jsonGet(doc, "[ord(c) for c in d['s'][:128]] == list(range(128))"), "True");
}

TEST(JsonWriter, LayoutOfEveryKindOfValue) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {JsonWriter().beginObject().endObject().text(), "{}"},
      {JsonWriter().beginArray().endArray().text(), "[]"},
      {JsonWriter().beginObject().key("a").number(1).key("b").number(-2).endObject().text(),
       "{\"a\": 1, \"b\": -2}"},
      {JsonWriter().beginArray().string("x").null().numberText("2.5").endArray().text(),
       "[\"x\", null, 2.5]"},
      // Containers as values and as elements; empty ones among them.
      {JsonWriter()
           .beginObject()
           .key("o")
           .beginObject()
           .endObject()
           .key("l")
           .beginArray()
           .beginObject()
           .key("k")
           .string("v")
           .endObject()
           .beginArray()
           .endArray()
           .number(0)
           .endArray()
           .key("z")
           .null()
           .endObject()
           .text(),
       "{\"o\": {}, \"l\": [{\"k\": \"v\"}, [], 0], \"z\": null}"},
      // Keys and strings are escaped alike.
      {JsonWriter().beginObject().key("a\"b").string("c\nd").endObject().text(),
       "{\"a\\\"b\": \"c\\nd\"}"},
      {JsonWriter().number(INT64_MIN).text(), "-9223372036854775808"},
      {JsonWriter().beginArray().boolean(true).boolean(false).endArray().text(), "[true, false]"},
  };
  // The nested case shows that a separator is also due after a closed container, even an empty
  // one. INT64_MIN is there because its magnitude does not fit in int64_t, so a writer could not
  // simply negate it.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace wrenmill
