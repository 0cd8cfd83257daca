// The options that shape a concurrent run's load, read through parseArgs
// as the binary reads them.
#include "shape/load_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args/cli.h"
#include "args/config.h"

namespace wrenmill {
namespace {

// Runs parseArgs on the words a user would type, with the program's name put in front as argv[0],
// so the tables below leave it out. The vector is taken by value: the insertion changes a copy,
// and a case's own list stays as written. The outcome comes back in two parts, the Command
// returned and what was filled into `a`, its config or its problem.
Command parse(std::vector<const char*> argv, Args& a) {
  argv.insert(argv.begin(), "wrenmill");
  return parseArgs(static_cast<int>(argv.size()), argv.data(), a);
}

TEST(LoadOptions, RatesAndArrivals) {
  Args a;
  // An ASSERT, not an EXPECT: the lines after it dereference `concurrent`, which is there to read
  // only once the parse has succeeded.
  ASSERT_EQ(
      parse({"--readers", "4", "--writers", "1", "--reader-rate", "20000.5", "--writer-rate=50",
             "--arrivals", "poisson", "--batch", "5", "durable", "1000", "/tmp/x"},
            a),
      Command::kRun);
  // A rate is held as a whole number of billionths of an operation per second, so decimals compare
  // exactly: 20000.5 times 10^9 is 20'000'500'000'000.
  EXPECT_EQ(a.config.concurrent->load.readerRate, 20'000'500'000'000);
  // Given as `--writer-rate=50`: the form with an equals sign has to read like the one with a
  // separate word.
  EXPECT_EQ(a.config.concurrent->load.writerRate, 50'000'000'000);
  EXPECT_EQ(a.config.concurrent->load.arrivals, Arrivals::kPoisson);
  EXPECT_TRUE(a.config.concurrent->load.any());
  // The load must survive the step from parsed arguments to the run's configuration, not only the
  // parse.
  Result<RunConfig> c = makeConfig(a, nullptr, nullptr);
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE(c->concurrent.has_value());
  EXPECT_EQ(c->concurrent->load.readerRate, a.config.concurrent->load.readerRate);
  EXPECT_EQ(c->concurrent->load.arrivals, Arrivals::kPoisson);
  // The way back to text drops the zeros after the last decimal that counts: "20000.5", not
  // "20000.500000000".
  EXPECT_EQ(rateText(a.config.concurrent->load.readerRate), "20000.5");

  Args b;
  ASSERT_EQ(parse({"--writers", "2", "--begin", "deferred", "ram", "100"}, b), Command::kRun);
  EXPECT_EQ(b.config.concurrent->load.begin, BeginMode::kDeferred);
  EXPECT_TRUE(b.config.concurrent->load.beginGiven);
  // No rate is given here, so --begin by itself has to be enough for any() to hold.
  EXPECT_TRUE(b.config.concurrent->load.any());

  // Clients alone make a concurrent, detailed run.
  Args m;
  ASSERT_EQ(parse({"--clients", "3", "--mix", "e", "--scan-length", "25", "--client-rate", "500",
                   "ram", "100"},
                  m),
            Command::kRun);
  EXPECT_TRUE(m.concurrent());
  EXPECT_EQ(m.config.concurrent->load.clients, 3);
  // A preset is spelled out into percentages by operation type: "e" gives scans 95 of the 100.
  EXPECT_EQ(m.config.concurrent->load.mix[OpType::kScan], 95);
  EXPECT_EQ(m.config.concurrent->load.scanLength, 25);
  EXPECT_EQ(m.config.concurrent->load.clientRate, 500'000'000'000);
  EXPECT_TRUE(m.config.concurrent->load.any());
  Result<RunConfig> mc = makeConfig(m, nullptr, nullptr);
  ASSERT_TRUE(mc.has_value());
  // Clients count as workers: 3 of them with no readers or writers make 3.
  EXPECT_EQ(mc->concurrent->workers(), 3);

  // A scan's length: fixed, 10 unless given; under preset e the most a
  // drawn length can be, 100 unless given, in either order.
  struct ScanCase {
    // Only the words under test, at least two per case since options[1] labels a failure; the loop
    // adds the rest of the command line.
    std::vector<const char*> options;
    int64_t length;
  } scanCases[] = {
      {{"--mix", "scan=100"}, 10},
      {{"--mix", "a"}, 10},
      {{"--mix", "e"}, 100},
      {{"--mix", "e", "--scan-length", "25"}, 25},
      {{"--scan-length", "25", "--mix", "e"}, 25},
      {{"--scan-length", "100", "--mix", "scan=95,insert=5"}, 100},
  };
  for (const ScanCase& c : scanCases) {
    Args s;
    std::vector<const char*> argv = {"--clients", "1"};
    // The case's options go in ahead of "ram", because an option after the flavour is refused as
    // late.
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), {"ram", "100"});
    ASSERT_EQ(parse(argv, s), Command::kRun) << c.options[1];
    EXPECT_EQ(s.config.concurrent->load.scanLength, c.length) << c.options[1];
  }

  // None given: the closed loops of before, not detailed.
  Args plain;
  ASSERT_EQ(parse({"--readers", "4", "ram", "1000"}, plain), Command::kRun);
  EXPECT_FALSE(plain.config.concurrent->load.any());
  EXPECT_EQ(plain.config.concurrent->load.arrivals, Arrivals::kFixed);
  // The smallest and the largest rate.
  for (const char* rate : {"0.000000001", "1000000000"}) {
    // The two ends in billionths are 1, the least that is not zero, and 10^18, which still fits a
    // signed 64-bit integer.
    Args r;
    EXPECT_EQ(parse({"--readers", "1", "--reader-rate", rate, "ram", "10"}, r), Command::kRun)
        << rate;
  }
}

TEST(LoadOptions, Refusals) {
  // The tail shared by refusals of a rate that is malformed or out of range; the option and its
  // quoted value go in front. Too many decimals has a message of its own: 1.0000000001 has ten.
  const std::string notRate =
      ": not a number of operations per second above 0 (at most 1000000000)";
  struct Case {
    // The whole command line after the program's name, flavour included, unlike the options of
    // ScanCase.
    std::vector<const char*> argv;
    std::string problem;
  } cases[] = {
      {{"--readers", "1", "--reader-rate", "0", "ram", "5"}, "--reader-rate \"0\"" + notRate},
      {{"--readers", "1", "--reader-rate", "-5", "ram", "5"}, "--reader-rate \"-5\"" + notRate},
      {{"--readers", "1", "--reader-rate", "fast", "ram", "5"}, "--reader-rate \"fast\"" + notRate},
      {{"--readers", "1", "--reader-rate", "1e6", "ram", "5"}, "--reader-rate \"1e6\"" + notRate},
      {{"--readers", "1", "--reader-rate", "", "ram", "5"}, "--reader-rate \"\"" + notRate},
      {{"--readers", "1", "--reader-rate", "0.000", "ram", "5"},
       "--reader-rate \"0.000\"" + notRate},
      {{"--writers", "1", "--writer-rate", "1000000001", "ram", "5"},
       "--writer-rate \"1000000001\"" + notRate},
      {{"--writers", "1", "--writer-rate", "1.0000000001", "ram", "5"},
       "--writer-rate \"1.0000000001\": at most 9 decimals"},
      {{"--readers", "1", "--reader-rate", "1\n", "ram", "5"}, "--reader-rate \"1\\n\"" + notRate},
      {{"--writers", "1", "--reader-rate", "100", "ram", "5"},
       "--reader-rate needs --readers above 0"},
      {{"--reader-rate", "100", "ram", "5"}, "--reader-rate needs --readers above 0"},
      {{"--readers", "1", "--writer-rate", "100", "ram", "5"},
       "--writer-rate needs --writers above 0"},
      {{"--readers", "1", "--arrivals", "poisson", "ram", "5"},
       "--arrivals needs a rate: --reader-rate, --writer-rate or --client-rate"},
      {{"--readers", "1", "--reader-rate", "5", "--arrivals", "bursty", "ram", "5"},
       "--arrivals \"bursty\": not fixed or poisson"},
      {{"--readers", "1", "--reader-rate", "5", "--reader-rate", "6", "ram", "5"},
       "--reader-rate given twice"},
      {{"--writers", "1", "--begin", "exclusive", "ram", "5"},
       "--begin \"exclusive\": not immediate or deferred"},
      {{"--readers", "1", "--begin", "deferred", "ram", "5"},
       "--begin needs --writers or --clients above 0"},
      {{"--clients", "2", "ram", "5"}, "--clients needs --mix"},
      {{"--readers", "1", "--mix", "a", "ram", "5"}, "--mix needs --clients above 0"},
      {{"--readers", "1", "--scan-length", "5", "ram", "5"},
       "--scan-length needs --clients above 0"},
      {{"--readers", "1", "--client-rate", "5", "ram", "5"},
       "--client-rate needs --clients above 0"},
      {{"--clients", "1", "--mix", "e", "--scan-length", "0", "ram", "5"},
       "--scan-length \"0\": not a whole number from 1 to 1000000"},
      {{"--clients", "1025", "--mix", "c", "ram", "5"},
       "--clients \"1025\": not a whole number from 0 to 1024"},
      {{"--readers", "1000", "--clients", "25", "--mix", "c", "ram", "5"},
       "--readers, --writers and --clients: at most 1024 workers in all"},
      {{"--clients", "1", "--mix", "read=50", "ram", "5"},
       "--mix \"read=50\": the percentages add up to 50, not 100"},
      {{"--writers", "1", "--long-reader", "1", "ram", "5"},
       "--long-reader needs a durable store: an in-memory store has no log to hold back"},
      {{"--writers", "1", "--long-reader", "1x", "durable", "5"},
       "--long-reader \"1x\": not a number of seconds above 0 (at most 1000000000)"},
      {{"--writers", "1", "--checkpointer", "restart:0", "durable", "5"},
       "--checkpointer \"restart:0\": not MODE:SECONDS, MODE passive, full, restart or truncate, "
       "SECONDS above 0"},
      {{"--writers", "1", "--checkpointer", "restart:1", "ram", "5"},
       "--checkpointer needs a durable store: an in-memory store has no log"},
      {{"--clients", "1", "--mix", "d", "ram", "0"},
       "--clients with inserts need N of at least 1: they insert into the seed's last bucket"},
  };
  // Limits are checked on sums as well as on single values: 1000 readers and 25 clients are each
  // within 1024, but make 1025 workers together. A newline in a value is expected back as the two
  // characters \n, which keeps the message on one line.
  for (const Case& c : cases) {
    Args a;
    // EXPECT lets the remaining cases run after one fails, and the expected problem tells which it
    // was.
    EXPECT_EQ(parse(c.argv, a), Command::kBadValue) << c.problem;
    // The full text is compared, so rewording a message means changing its case here too.
    EXPECT_EQ(a.problem, c.problem);
  }
  // After the flavour, with its value, like every option.
  Args late;
  // A late option has its own Command, apart from kBadValue, though its value 9 is a valid rate.
  EXPECT_EQ(parse({"--readers", "1", "ram", "5", "--reader-rate", "9"}, late),
            Command::kLateOption);
  // The problem holds the corrected command line: the option and its value move together to before
  // "ram", after the options already in place.
  EXPECT_EQ(late.problem,
            "options go before the flavour: wrenmill --readers 1 --reader-rate 9 ram 5");
}

}  // namespace
}  // namespace wrenmill
