// The option table: every entry read, refused twice, shown in --help and
// in the usage lines, and its rules as data, all through parseArgs as the
// binary reads them.
#include "args/options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "args/cli.h"
#include "program/check.h"

namespace wrenmill {
namespace {

// Takes argv by value, so the program name put in front for parseArgs changes only this copy, and
// a caller can parse the same list again or print its first option.
Command parse(std::vector<const char*> argv, Args& a) {
  argv.insert(argv.begin(), "wrenmill");
  return parseArgs(static_cast<int>(argv.size()), argv.data(), a);
}

// A value each option that takes one reads, with what makes it run.
struct Sample {
  const char* value;
  // These come before the option on the command line. Without them an option that needs a role or
  // another option would be refused, and the test would see that rule's problem instead of its
  // own.
  std::vector<const char*> with;  // other options it needs
};
// Keyed by the option's full name. A new option that takes a value needs a row here, or the first
// test stops at its assertion; a flag needs one only if it depends on more than the first test
// adds by itself.
const std::map<std::string, Sample> kSamples = {
    {"--readers", {"2", {}}},
    {"--writers", {"1", {}}},
    {"--seconds", {"0.5", {"--readers", "1"}}},
    {"--warmup", {"0", {"--readers", "1"}}},
    {"--batch", {"5", {"--writers", "1"}}},
    {"--keys", {"uniform", {}}},
    {"--key-seed", {"9", {"--keys", "uniform"}}},
    {"--value-bytes", {"10-20", {}}},
    {"--reader-rate", {"100", {"--readers", "1"}}},
    {"--writer-rate", {"100", {"--writers", "1"}}},
    {"--arrivals", {"poisson", {"--readers", "1", "--reader-rate", "5"}}},
    {"--begin", {"deferred", {"--writers", "1"}}},
    {"--clients", {"1", {"--mix", "c"}}},
    {"--mix", {"a", {"--clients", "1"}}},
    {"--scan-length", {"5", {"--clients", "1", "--mix", "scan=100"}}},
    {"--client-rate", {"5", {"--clients", "1", "--mix", "c"}}},
    {"--long-reader", {"1", {"--writers", "1"}}},
    {"--checkpointer", {"passive:1", {"--writers", "1"}}},
    {"--interval", {"0.5", {"--readers", "1"}}},
    {"--workloads", {"read", {}}},
    {"--script", {"a.sql@2", {}}},
    {"--init", {"i.sql", {"--script", "a.sql"}}},
    {"--db", {"d.db", {"--script", "a.sql"}}},
    {"--statements", {"", {"--script", "a.sql"}}},  // a flag: only what it needs
};

TEST(OptionTable, EveryOptionReadsOnceAndIsRefusedTwice) {
  for (const Option& o : optionTable()) {
    // Entries of this kind have no place in the loop, which expects every command line it builds
    // to give kRun.
    if (o.kind == ValueKind::kCommand) continue;
    const std::string name(o.name);
    std::vector<const char*> once, twice;
    if (o.takesValue()) {
      ASSERT_TRUE(kSamples.contains(name)) << name << ": a sample value for the new option";
      const Sample& s = kSamples.at(name);
      once = s.with;
      // data() is handed on as a C string, so the names in the table must end in a null character,
      // as string literals do.
      once.insert(once.end(), {o.name.data(), s.value});
      twice = once;
      // Only the option and its value are repeated; what it needs stays given once. For --batch
      // that is --writers 1 --batch 5 --batch 5, so the refusal can only be about --batch.
      twice.insert(twice.end(), {o.name.data(), s.value});
    } else {
      once = {o.name.data()};
      // A flag with a durable rule or a needed role gets one writer, which makes the run
      // concurrent.
      if (!o.durable.empty() || o.needs != kNoRole) once.insert(once.begin(), {"--writers", "1"});
      if (kSamples.contains(name))
        once.insert(once.begin(), kSamples.at(name).with.begin(), kSamples.at(name).with.end());
      twice = once;
      twice.push_back(o.name.data());
    }
    // The positional arguments go last, after all the options. A durable store with a directory
    // lets the options pass that refuse an in-memory one, such as --processes.
    for (auto* argv : {&once, &twice}) argv->insert(argv->end(), {"durable", "100", "/tmp"});
    Args a;
    EXPECT_EQ(parse(once, a), Command::kRun) << name << ": " << a.problem;
    EXPECT_TRUE(a.given.has(o)) << name;
    Args b;
    if (o.repeatable) {
      // Each given value kept, in order (--script).
      EXPECT_EQ(parse(twice, b), Command::kRun) << name << ": " << b.problem;
      // The count is read from the scripts, so another repeatable option would need a check of its
      // own here.
      EXPECT_EQ(b.config.scripts.size(), 2u) << name;
    } else {
      EXPECT_EQ(parse(twice, b), Command::kBadValue) << name;
      EXPECT_EQ(b.problem, name + " given twice");
    }
    // Named in --help, and on a usage line (its own, or its group's).
    std::string shown = "  ";
    shown += name;
    // The space after the name keeps it from matching a longer name that starts the same way.
    shown += ' ';
    shown += o.value;
    EXPECT_NE(helpText().find(shown), std::string::npos) << name;
    EXPECT_NE(optionsUsage().find(name), std::string::npos) << name;
  }
}

// An option given its default runs exactly as without it: the run's whole
// document under --check is the same.
TEST(OptionTable, DefaultsAreWhatTheFieldsHoldUngiven) {
  // Runs the same steps for both command lines: parse, make the config, print it. A config that
  // can't be made gives its error's text instead, so a mismatch shows the reason in the failure
  // message.
  auto document = [](const std::vector<const char*>& argv) {
    Args a;
    EXPECT_EQ(parse(argv, a), Command::kRun) << argv[0] << ": " << a.problem;
    Result<RunConfig> c = makeConfig(a, nullptr, nullptr);
    return c ? checkDocument(*c) : c.error().text();
  };
  int defaults = 0;
  for (const Option& o : optionTable()) {
    if (o.byDefault.empty()) continue;
    ++defaults;
    const std::string name(o.name);
    // An option that is itself a role starts from an empty list. Any other with a default takes
    // its companions from kSamples, where at() throws if the row is missing, so that the default
    // is tried in a run that accepts the option.
    std::vector<const char*> without =
        o.role == kNoRole ? kSamples.at(name).with : std::vector<const char*>{};
    std::vector<const char*> with = without;
    // Copied before the option is added, so the two lists differ in nothing but the option and its
    // default.
    with.insert(with.end(), {o.name.data(), o.byDefault.data()});
    for (auto* argv : {&with, &without}) argv->insert(argv->end(), {"ram", "100"});
    EXPECT_EQ(document(with), document(without)) << name;
    EXPECT_NE(helpText().find(name), std::string::npos);
  }
  // A floor, so that the loop can't pass by finding no defaults to compare. Raising it is optional
  // when defaults are added; dropping below ten needs a change here.
  EXPECT_GE(defaults, 10);
}

// The whole text is fixed, with its line breaks, grouping and order. Adding, renaming or moving an
// option in the table changes what optionsUsage returns and has to be matched here.
TEST(OptionTable, UsageLinesComeFromTheTable) {
  EXPECT_EQ(optionsUsage(),
            "       wrenmill [--readers R] [--writers W] [--seconds S] [--warmup S] [--batch K] "
            "[--processes] [--json] <ram|durable> <N> [dir]\n"
            "       wrenmill [--keys K] [--key-seed S] [--value-bytes B[-B2]] [--cold] [--stats] "
            "[options] <ram|durable> <N> [dir]\n"
            "       wrenmill ... [--reader-rate R] [--writer-rate W] [--arrivals fixed|poisson] "
            "[--begin deferred|immediate]\n"
            "       wrenmill ... [--clients C --mix M [--scan-length L] [--client-rate C]]\n"
            "       wrenmill ... [--long-reader S] [--checkpointer MODE:SECONDS] [--interval S] "
            "<ram|durable> <N> [dir]\n"
            "       wrenmill [--workloads LIST] [options] <ram|durable> <N> [dir]\n"
            "       wrenmill --check [options] <ram|durable> <N> [dir]\n"
            "       wrenmill --script FILE[@W] ... [--init FILE] [--db FILE] [--statements] "
            "[options] <ram|durable> <N> [dir]\n");
}

// The rules each entry declares, as the lines they give.
TEST(OptionTable, RulesAsData) {
  // A row with an empty problem must run, and the others must be refused with exactly that text.
  // Many rules have a pair of rows, one on each side: --clients 0 runs without a mix while
  // --clients 2 asks for one, and --processes is refused with ram but runs with durable.
  struct Case {
    std::vector<const char*> argv;
    std::string problem;  // "": runs
  } cases[] = {
      // needs: every role that makes a run concurrent, or the ones meant.
      {{"--warmup", "1", "ram", "5"}, "--warmup needs --readers, --writers or --clients above 0"},
      {{"--batch", "2", "ram", "5"}, "--batch needs --writers above 0"},
      {{"--readers", "1", "--batch", "2", "ram", "5"}, "--batch needs --writers above 0"},
      {{"--begin", "deferred", "ram", "5"}, "--begin needs --writers or --clients above 0"},
      {{"--client-rate", "5", "ram", "5"}, "--client-rate needs --clients above 0"},
      // Clients alone make a run concurrent.
      {{"--clients", "1", "--mix", "c", "--seconds", "0.5", "--interval", "0.1", "ram", "5"}, ""},
      {{"--clients", "1", "--mix", "a", "--begin", "deferred", "ram", "5"}, ""},
      {{"--clients", "1", "--mix", "a", "--long-reader", "1", "durable", "5", "/tmp"}, ""},
      // needs an option: only when in effect.
      {{"--clients", "0", "ram", "5"}, ""},
      {{"--clients", "2", "ram", "5"}, "--clients needs --mix"},
      {{"--writers", "1", "--arrivals", "fixed", "ram", "5"},
       "--arrivals needs a rate: --reader-rate, --writer-rate or --client-rate"},
      {{"--writers", "1", "--writer-rate", "5", "--arrivals", "fixed", "ram", "5"}, ""},
      // durable only.
      {{"--writers", "1", "--processes", "ram", "5"},
       "--processes needs a durable store: an in-memory store lives in one process"},
      {{"--writers", "1", "--processes", "durable", "5", "/tmp"}, ""},
      // conflicts.
      {{"--workloads", "query", "--writers", "1", "ram", "5"},
       "--workloads cannot go with --readers, --writers or --clients above 0: their workers "
       "replace the read, query and write workloads"},
      {{"--workloads", "query", "--readers", "0", "ram", "5"}, ""},
      // One reader of seconds and of rates: the same decimals rule.
      {{"--readers", "1", "--interval", "0.0000000001", "ram", "5"},
       "--interval \"0.0000000001\": at most 9 decimals"},
      {{"--clients", "1", "--mix", "c", "--client-rate", "0.0000000001", "ram", "5"},
       "--client-rate \"0.0000000001\": at most 9 decimals"},
      // Whole numbers, digits only, for every count.
      {{"--clients", "1x", "--mix", "c", "ram", "5"},
       "--clients \"1x\": not a whole number from 0 to 1024"},
      {{"--clients", "1", "--mix", "e", "--scan-length", "+5", "ram", "5"},
       "--scan-length \"+5\": not a whole number from 1 to 1000000"},
  };
  for (const Case& c : cases) {
    Args a;
    EXPECT_EQ(parse(c.argv, a), c.problem.empty() ? Command::kRun : Command::kBadValue)
        << c.argv[0] << ": " << a.problem;
    // Compared for accepted rows too, so a run that goes ahead must leave no problem text behind.
    EXPECT_EQ(a.problem, c.problem) << c.argv[0];
  }
}

// The order of the list doesn't matter: "write,read" turns on read and write and leaves query off.
TEST(OptionTable, WorkloadsChosen) {
  struct Case {
    const char* list;
    WorkloadChoice want;
  } cases[] = {
      {"read,query,write", {true, true, true}},
      {"write,read", {true, false, true}},
      {"query", {false, true, false}},
  };
  for (const Case& c : cases) {
    Args a;
    ASSERT_EQ(parse({"--workloads", c.list, "ram", "5"}, a), Command::kRun) << a.problem;
    // The choice is checked in the finished config and not in the parsed arguments, so it also has
    // to survive makeConfig.
    Result<RunConfig> config = makeConfig(a, nullptr, nullptr);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->workloads.read, c.want.read) << c.list;
    EXPECT_EQ(config->workloads.query, c.want.query) << c.list;
    EXPECT_EQ(config->workloads.write, c.want.write) << c.list;
  }
  // With no --workloads the parsed arguments already hold all three as chosen.
  Args plain;
  ASSERT_EQ(parse({"ram", "5"}, plain), Command::kRun);
  EXPECT_TRUE(plain.config.workloads.read && plain.config.workloads.query &&
              plain.config.workloads.write);
}

}  // namespace
}  // namespace wrenmill
