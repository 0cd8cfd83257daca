// --interval through the real binary: each interval's figures in the
// document and the lines, against the run's own totals.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace wrenmill {
namespace {

using test::lines;
using test::runWrenmill;

// Meant for expressions that yield a whole number: std::stoll throws on text such as "None", which
// fails the test, but would silently cut "0.3" down to 0.
long long number(const std::string& doc, const std::string& expr) {
  return std::stoll(test::jsonGet(doc, expr));
}

TEST(Intervals, AddUpToTheRolesForThreadsAndProcesses) {
  // 1 s in intervals of 0.3 s: four, the last 0.1 s long; a reader at 400
  // reads per second does 120 in each whole one.
  for (bool processes : {false, true}) {
    // Each pass gets its own directory, so the run with processes does not start from the store
    // the run with threads left.
    test::TempDir d;
    std::vector<std::string> args = {
        "--json",    "--readers", "1",        "--reader-rate", "400",        "--writers", "1",
        "--seconds", "1",         "--warmup", "0.1",           "--interval", "0.3"};
    // The flag has to join the options here, before the mode, the row of positional arguments and
    // the directory are appended.
    if (processes) args.push_back("--processes");
    args.insert(args.end(), {"durable", "200", d.path()});
    test::Run r = runWrenmill(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string in = "d['concurrent']['intervals']";
    EXPECT_EQ(test::jsonGet(r.out, "[x['t_s'] for x in " + in + "]"), "[0, 0.3, 0.6, 0.9]");
    // The sorted key list is compared as text, so a field added to or dropped from a role's
    // interval figures fails here and this list must change with it.
    EXPECT_EQ(test::jsonGet(r.out, "sorted(" + in + "[0]['roles']['writer'])"),
              "['max_ns', 'operations', 'p50_ns', 'p99_ns', 'service_max_ns', "
              "'service_p50_ns', 'service_p99_ns']");
    // The run's totals keep roles in a list, reader first and writer second, while each interval
    // keys them by name, so both forms are needed to compare them.
    for (int role : {0, 1}) {
      const std::string name = role == 0 ? "reader" : "writer";
      // Equality leaves no slack: an operation lost at an interval boundary, or counted on both
      // sides of it, would break the sum.
      EXPECT_EQ(
          number(r.out, "sum(x['roles']['" + name + "']['operations'] for x in " + in + ")"),
          number(r.out, "d['concurrent']['roles'][" + std::to_string(role) + "]['operations']"))
          << name;
      // Each interval's maximum is at least its p99, at least its p50.
      EXPECT_EQ(test::jsonGet(r.out, "all(y['max_ns'] >= y['p99_ns'] >= y['p50_ns'] > 0 for x in " +
                                         in + " for y in [x['roles']['" + name + "']])"),
                "True");
    }
    // 400 reads per second for 0.3 s makes 120. The margin of 3 allows for reads that land just
    // across a boundary.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(
          number(r.out, in + "[" + std::to_string(i) + "]['roles']['reader']['operations']"), 120,
          3)
          << i;
    // The last interval covers only 0.9 s to 1 s, so 400 * 0.1 = 40 reads are expected.
    EXPECT_NEAR(number(r.out, in + "[3]['roles']['reader']['operations']"), 40, 3);
    EXPECT_EQ(number(r.out, "sum(x['checkpoints'] for x in " + in + ")"),
              number(r.out, "d['checkpoints']['count']"));
    // Log size is a level, not an amount per interval, so the largest interval figure must equal
    // the run's maximum, where the checkpoint counts above are added up.
    EXPECT_EQ(number(r.out, "max(x['wal_bytes'] for x in " + in + ")"),
              number(r.out, "d['checkpoints']['wal_max_bytes']"));
  }
}

TEST(Intervals, OneLineEachAfterTheRoleLines) {
  // In memory: no log, "-"; the interval count rounds up (0.5 / 0.2: 3).
  test::Run r = runWrenmill(
      {"--readers", "1", "--seconds", "0.5", "--warmup", "0", "--interval", "0.2", "ram", "100"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> ls = lines(r.out);
  // Three interval lines follow the first two lines, and the second of those is the reader's
  // total, read again below. The ASSERT also guards the fixed indexes used from here on.
  ASSERT_EQ(ls.size(), 5u) << r.out;
  long long sum = 0;
  const char* starts[] = {"0", "0.2", "0.4"};
  for (int i = 0; i < 3; ++i) {
    std::istringstream line(ls[size_t(2 + i)]);
    std::vector<std::string> w;
    for (std::string s; line >> s;) w.push_back(s);
    // The exact word count comes first because the checks below index up to w[14].
    ASSERT_EQ(w.size(), 15u) << ls[size_t(2 + i)];
    EXPECT_EQ(w[0], "interval");
    EXPECT_EQ(w[1], starts[i]);
    EXPECT_EQ(w[2], "reader");
    EXPECT_EQ(w[7], "service");
    EXPECT_EQ((std::vector<std::string>{w[11], w[12], w[13], w[14]}),
              (std::vector<std::string>{"wal_bytes", "-", "checkpoints", "0"}));
    // The fourth word is the interval's operation count; the three together must equal the count
    // on the reader's own line.
    sum += std::stoll(w[3]);
  }
  std::istringstream reader(ls[1]);
  std::string role;
  long long ops = 0;
  reader >> role >> ops;
  EXPECT_EQ(sum, ops);
}

// With no --interval given, the expected starts are one second apart: 2.5 s gives 0, 1 and 2, and
// a run of 0.4 s still gets one interval. The last two cases tell a null entry from a missing key.
TEST(Intervals, ByDefaultWithARateOrALongReaderOnly) {
  struct Case {
    std::vector<std::string> args;
    std::string intervals;  // the document's t_s of each, or what stands for none
  } cases[] = {
      {{"--readers", "1", "--reader-rate", "100", "--seconds", "2.5"}, "[0, 1, 2]"},
      {{"--readers", "1", "--reader-rate", "100", "--seconds", "0.4"}, "[0]"},
      {{"--writers", "1", "--long-reader", "1", "--seconds", "1.2"}, "[0, 1]"},
      {{"--writers", "1", "--begin", "immediate", "--seconds", "0.2"}, "None"},
      {{"--writers", "1", "--seconds", "0.2"}, "absent"},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    // Three arguments precede the case's own, so args[3] in the failure message is the first
    // option of the case.
    std::vector<std::string> args = {"--json", "--warmup", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"durable", "100", d.path()});
    test::Run r = runWrenmill(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The lookup defaults to 'absent', so a missing key stays distinct from a null, which prints
    // as None. Either passes through unchanged, and only a real list is reduced to its start
    // times.
    EXPECT_EQ(test::jsonGet(r.out,
                            "(lambda i: i if i in ('absent', None) else [x['t_s'] for x "
                            "in i])(d['concurrent'].get('intervals', 'absent'))"),
              c.intervals)
        << args[3];
  }
}

TEST(Intervals, TheLogGrowsIntervalByIntervalBesideALongReader) {
  // No checkpoint can pass the reader's snapshot: the log's size only
  // grows, and grows in every interval.
  test::TempDir d;
  test::Run r = runWrenmill({"--json", "--writers", "1", "--long-reader", "5", "--seconds", "0.8",
                             "--warmup", "0", "--interval", "0.2", "durable", "200", d.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string in = "d['concurrent']['intervals']";
  // Pairing the list with itself shifted by one compares each interval with the next, three strict
  // comparisons for four intervals. The length is checked too, because all() is true for an empty
  // set of pairs.
  EXPECT_EQ(test::jsonGet(r.out, "len(" + in +
                                     "), all(a['wal_bytes'] < b['wal_bytes'] for a, b "
                                     "in zip(" +
                                     in + ", " + in + "[1:]))"),
            "(4, True)");
}

}  // namespace
}  // namespace wrenmill
