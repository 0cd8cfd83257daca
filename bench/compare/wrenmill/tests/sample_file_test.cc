// Every latency sample of a run, kept on request (WRENMILL_SAMPLES), and
// the buffer that holds them while a phase runs.
#include "report/sample_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "args/samples.h"
#include "report/report.h"
#include "testutil.h"

namespace wrenmill {
namespace {

TEST(SampleFile, RowsInTheOrderGiven) {
  test::TempDir d;
  SampleFile f;
  ASSERT_TRUE(f.open(d.file("s.csv")).ok());
  const int64_t seed[] = {5000, 1000, 3000};
  ASSERT_TRUE(f.write("seed", seed).ok());
  ASSERT_TRUE(f.write("read", std::span<const int64_t>()).ok());
  const int64_t write[] = {0, 9223372036854775807};
  ASSERT_TRUE(f.write("write", write).ok());
  // Until the run completes the rows are in a new file beside the path.
  EXPECT_EQ(d.entries().size(), 1u);
  EXPECT_FALSE(test::exists(d.file("s.csv")));
  EXPECT_TRUE(f.partialPath().starts_with(d.file("s.csv.partial-"))) << f.partialPath();
  EXPECT_EQ(test::readFile(f.partialPath()).substr(0, 12), "phase,op,ns\n");
  ASSERT_TRUE(f.commit().ok());
  EXPECT_EQ(d.entries(), std::vector<std::string>{"s.csv"});
  EXPECT_EQ(test::readFile(d.file("s.csv")),
            "phase,op,ns\nseed,0,5000\nseed,1,1000\nseed,2,3000\n"
            "write,0,0\nwrite,1,9223372036854775807\n");
}

TEST(SampleFile, ManyRowsCrossTheBuffer) {
  test::TempDir d;
  SampleFile f;
  ASSERT_TRUE(f.open(d.file("s.csv")).ok());
  std::vector<int64_t> ns(100000);
  for (size_t i = 0; i < ns.size(); ++i) ns[i] = int64_t(i) * 7919;
  ASSERT_TRUE(f.write("query", ns).ok());
  ASSERT_TRUE(f.commit().ok());
  std::vector<std::string> ls = test::lines(test::readFile(d.file("s.csv")));
  ASSERT_EQ(ls.size(), ns.size() + 1);
  for (size_t i : {size_t(0), size_t(4095), size_t(50000), ns.size() - 1})
    EXPECT_EQ(ls[i + 1], "query," + std::to_string(i) + "," + std::to_string(ns[i]));
}

TEST(SampleFile, Failures) {
  test::TempDir d;
  struct Case {
    std::string path;
    std::string err;
  } cases[] = {
      {d.file("missing/s.csv"),
       "cannot write samples to " + d.file("missing/s.csv") + ": no such file or directory"},
      {d.path(), "cannot write samples to " + d.path() + ": is a directory"},
      // A device or a FIFO is refused before anything is written.
      {"/dev/full", "cannot write samples to /dev/full: not a regular file"},
      {d.file("fifo"), "cannot write samples to " + d.file("fifo") + ": not a regular file"},
  };
  ASSERT_EQ(::mkfifo(d.file("fifo").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SampleFile f;
    Status r = f.open(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.text(), c.err);
  }
  EXPECT_EQ(d.entries(), std::vector<std::string>{"fifo"});  // nothing created beside them
}

// Reads a samples file into phase -> samples, checking each phase's
// operation numbers run 0, 1, 2, ... and phases come in run order.
std::map<std::string, std::vector<int64_t>> readSamples(const std::string& path,
                                                        std::vector<std::string>* order) {
  std::map<std::string, std::vector<int64_t>> out;
  std::ifstream in(path);
  std::string line;
  EXPECT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "phase,op,ns");
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string phase, op, ns;
    std::getline(fields, phase, ',');
    std::getline(fields, op, ',');
    std::getline(fields, ns);
    if (order->empty() || order->back() != phase) order->push_back(phase);
    std::vector<int64_t>& v = out[phase];
    EXPECT_EQ(std::stoll(op), int64_t(v.size())) << line;
    v.push_back(std::stoll(ns));
  }
  return out;
}

TEST(SamplesFromTheBinary, ReproduceTheResultLines) {
  for (const char* flavour : {"ram", "durable"}) {
    test::TempDir d;
    const char* n = flavour == std::string("ram") ? "3000" : "300";
    test::Run r =
        test::runWrenmill({flavour, n, d.path()}, "", {"WRENMILL_SAMPLES=" + d.file("s.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> order;
    auto samples = readSamples(d.file("s.csv"), &order);
    EXPECT_EQ(order, (std::vector<std::string>{"seed", "read", "query", "write"})) << flavour;
    std::vector<std::string> ls = test::lines(r.out);
    ASSERT_EQ(ls.size(), 5u);
    for (const std::string& l : {ls[0], ls[1], ls[2], ls[4]}) {
      test::ResultLine line = test::parseResultLine(l);
      std::vector<int64_t>& v = samples[line.op];
      ASSERT_EQ(int64_t(v.size()), line.n) << flavour << " " << line.op;
      // Kept in the order taken, not the sorted order the report used.
      EXPECT_FALSE(std::is_sorted(v.begin(), v.end())) << flavour << " " << line.op;
      EXPECT_EQ(test::pct(v, 50), line.p50) << flavour << " " << line.op;
      EXPECT_EQ(test::pct(v, 99), line.p99) << flavour << " " << line.op;
    }
  }
}

TEST(SamplesFromTheBinary, OpenFailureCreatesNothing) {
  test::TempDir d;
  const std::string path = d.file("missing/s.csv");
  test::Run r = test::runWrenmill({"durable", "100", d.path()}, "", {"WRENMILL_SAMPLES=" + path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wrenmill: cannot write samples to " + path + ": no such file or directory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(d.entries(), std::vector<std::string>{});
}

TEST(SamplesFromTheBinary, LinkIsWrittenThrough) {
  // A samples path that is a link: the file it names gets the samples, and
  // the link, the user's, stays a link.
  test::TempDir d;
  ASSERT_EQ(::mkdir(d.file("data").c_str(), 0755), 0);
  std::ofstream(d.file("data/run.csv")) << "an earlier run\n";
  ASSERT_EQ(::symlink("data/run.csv", d.file("s.csv").c_str()), 0);
  test::Run r = test::runWrenmill({"ram", "100"}, "", {"WRENMILL_SAMPLES=" + d.file("s.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  char target[256] = {};
  ASSERT_GT(::readlink(d.file("s.csv").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "data/run.csv");
  std::vector<std::string> order;
  auto samples = readSamples(d.file("data/run.csv"), &order);
  EXPECT_EQ(samples["seed"].size(), 100u);
  EXPECT_EQ(samples["write"].size(), 50u);
  EXPECT_EQ(d.entries(), (std::vector<std::string>{"data", "s.csv"}));
}

TEST(SamplesFromTheBinary, FailedRunKeepsTheFinishedPhases) {
  test::TempDir d;
  // An earlier run's samples stay as they were.
  const std::string earlier = "phase,op,ns\nseed,0,1\n";
  { std::ofstream(d.file("s.csv")) << earlier; }
  // The disk fails once the query phase has reported: the write phase dies.
  test::Run r = test::runWrenmill(
      {"durable", "200", d.path()}, "",
      test::faultLibEnv({"WRENMILL_SAMPLES=" + d.file("s.csv"), "WRENMILL_FAULT_CALL=sync",
                         "WRENMILL_FAULT_ERRNO=5", "WRENMILL_FAULT_ARM=query rows"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("wrenmill: disk I/O error")) << r.err;
  ASSERT_EQ(test::lines(r.err).size(), 1u) << r.err;
  // The fatal line names the new file that holds the finished workloads.
  const std::string mark = " (the samples of the finished workloads are in ";
  const size_t at = r.err.find(mark);
  ASSERT_NE(at, std::string::npos) << r.err;
  ASSERT_TRUE(r.err.ends_with(")\n")) << r.err;
  const std::string kept = r.err.substr(at + mark.size(), r.err.size() - 2 - at - mark.size());
  EXPECT_TRUE(kept.starts_with(d.file("s.csv.partial-"))) << kept;
  EXPECT_EQ(test::readFile(d.file("s.csv")), earlier);
  std::vector<std::string> order;
  auto samples = readSamples(kept, &order);
  EXPECT_EQ(order, (std::vector<std::string>{"seed", "read", "query"}));
  EXPECT_EQ(samples["seed"].size(), 200u);
  EXPECT_EQ(samples["read"].size(), 100u);
  EXPECT_EQ(samples["query"].size(), 20u);
}

TEST(SamplesFromTheBinary, LaterWriteFailureIsFatal) {
  test::TempDir d;
  // A file size limit of 8 KiB: the header fits, the seed's rows do not.
  test::Run r = test::runProgram(
      "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" ram 2000", WRENMILL_BIN}, "",
      {"WRENMILL_SAMPLES=" + d.file("s.csv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wrenmill: cannot write samples to " + d.file("s.csv") + ": file too large\n");
  EXPECT_TRUE(r.out.starts_with("seed 2000 ")) << r.out;
  EXPECT_EQ(test::lines(r.out).size(), 1u);
}

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

long residentPages() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident;
}

TEST(SampleBuf, EveryPageIsTouchedWhenReserved) {
  // 16 MiB: 4096 pages, far more than any noise.
  constexpr int64_t kSamples = 2'000'000;
  const long pages = kSamples * 8 / sysconf(_SC_PAGESIZE);
  SampleBuf buf;
  const long before = residentPages();
  ASSERT_TRUE(buf.reserve(kSamples).ok());
  EXPECT_GE(residentPages() - before, pages * 95 / 100);
  // So filling it, as a timed loop does, takes no page faults.
  const long faults = minorFaults();
  for (int64_t i = 0; i < kSamples; ++i) buf.push(i);
  EXPECT_LT(minorFaults() - faults, pages / 100);
  EXPECT_EQ(buf.size(), size_t(kSamples));
}

}  // namespace
}  // namespace wrenmill
