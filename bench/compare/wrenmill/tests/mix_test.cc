// --mix: the presets, the proportions and what they refuse.
#include "shape/mix.h"

#include <gtest/gtest.h>

#include <string>

namespace wrenmill {
namespace {

// Every percent row adds up to 100, so "e" with {0, 0, 5, 95, 0} is 5 inserts and 95 scans in a
// hundred operations. Each letter goes through parseMix and back through mixText, which must
// return the letter and not the pairs it stands for.
TEST(Mix, PresetsAreYcsbsCoreWorkloads) {
  struct Case {
    const char* name;
    std::array<int, kOpTypes> percent;  // read, update, insert, scan, rmw
  } cases[] = {{"a", {50, 50, 0, 0, 0}}, {"b", {95, 5, 0, 0, 0}}, {"c", {100, 0, 0, 0, 0}},
               {"d", {95, 0, 5, 0, 0}},  {"e", {0, 0, 5, 95, 0}}, {"f", {50, 0, 0, 0, 50}}};
  for (const Case& c : cases) {
    Mix m;
    std::string problem;
    ASSERT_TRUE(parseMix(c.name, m, problem)) << c.name << problem;
    EXPECT_EQ(m.percent, c.percent) << c.name;
    EXPECT_EQ(mixText(m), c.name);
  }
}

// mixKeyChoice gets the run's choice and whether that choice was given. With keysGiven false a
// preset puts its own kind in place of the run's sequence; with true the run's kind stands, so "d"
// gives kLatest in one row and kSequence in another. Pairs such as read=100 leave the run's kind
// alone.
TEST(Mix, PresetsDrawYcsbsKeyDistributions) {
  KeyChoice run;  // the run's keys: the sequence, seed 9
  run.seed = 9;
  KeyChoice uniform = run;
  uniform.kind = KeyKind::kUniform;
  struct Case {
    const char* mix;
    const KeyChoice& run;
    bool keysGiven;
    KeyKind kind;
  } cases[] = {
      {"a", run, false, KeyKind::kZipfian},         {"b", run, false, KeyKind::kZipfian},
      {"c", run, false, KeyKind::kZipfian},         {"d", run, false, KeyKind::kLatest},
      {"e", run, false, KeyKind::kZipfian},         {"f", run, false, KeyKind::kZipfian},
      {"a", uniform, true, KeyKind::kUniform},      {"d", run, true, KeyKind::kSequence},
      {"read=100", run, false, KeyKind::kSequence},
  };
  for (const Case& c : cases) {
    Mix m;
    std::string problem;
    ASSERT_TRUE(parseMix(c.mix, m, problem)) << problem;
    const KeyChoice k = mixKeyChoice(m, c.run, c.keysGiven);
    EXPECT_EQ(k.kind, c.kind) << c.mix << " " << c.keysGiven;
    // The seed must come through from the run in every row, also where the preset replaced the
    // kind.
    EXPECT_EQ(k.seed, 9u) << c.mix;
    if (k.zipfian()) {
      EXPECT_EQ(k.theta, 0.99) << c.mix;
    }
  }
}

TEST(Mix, ProportionsInAnyOrder) {
  Mix m;
  std::string problem;
  ASSERT_TRUE(parseMix("rmw=5,read=60,scan=25,insert=10,update=0", m, problem)) << problem;
  EXPECT_EQ(m.percent, (std::array<int, kOpTypes>{60, 0, 10, 25, 5}));
  // Pairs set no preset letter, and mixText then spells them out.
  EXPECT_EQ(m.preset, 0);
  EXPECT_EQ(mixText(m), "read=60,insert=10,scan=25,rmw=5");  // the order of the types, no zeros
  Mix again;
  ASSERT_TRUE(parseMix(mixText(m), again, problem));
  EXPECT_EQ(again.percent, m.percent);
}

// The messages are compared whole, so a change of wording in parseMix has to be made here too. The
// rows with delete and with read twice add up to 100, which leaves the type itself as the only
// reason to refuse them. The comma that ends "read=100," opens one more pair, whose type is empty.
TEST(Mix, Refusals) {
  struct Case {
    const char* text;
    const char* problem;
  } cases[] = {
      {"g", "--mix \"g\": not a preset a to f nor type=percent pairs"},
      {"", "--mix \"\": not a preset a to f nor type=percent pairs"},
      {"read=50,update=40", "--mix \"read=50,update=40\": the percentages add up to 90, not 100"},
      {"read=60,scan=60", "--mix \"read=60,scan=60\": the percentages add up to 120, not 100"},
      {"read=50,delete=50",
       "--mix \"read=50,delete=50\": unknown operation type \"delete\" (read, update, insert, "
       "scan, rmw)"},
      {"read=50,read=50", "--mix \"read=50,read=50\": read given twice"},
      {"read=1e2", "--mix \"read=1e2\": read \"1e2\": not a whole percent from 0 to 100"},
      {"read=-100", "--mix \"read=-100\": read \"-100\": not a whole percent from 0 to 100"},
      {"read=101", "--mix \"read=101\": read \"101\": not a whole percent from 0 to 100"},
      {"read=", "--mix \"read=\": read \"\": not a whole percent from 0 to 100"},
      {"read=100,",
       "--mix \"read=100,\": unknown operation type \"\" (read, update, insert, "
       "scan, rmw)"},
  };
  for (const Case& c : cases) {
    Mix m;
    std::string problem;
    EXPECT_FALSE(parseMix(c.text, m, problem)) << c.text;
    EXPECT_EQ(problem, c.problem);
  }
}

}  // namespace
}  // namespace wrenmill
