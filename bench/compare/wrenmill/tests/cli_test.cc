#include "args/cli.h"

#include <gtest/gtest.h>

#include <limits>

#include "args/config.h"
#include "store/worker_conn.h"

namespace wrenmill {
namespace {

// The ends of int64_t: the last values parseCount returns as written before it falls back to 0.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A number that doesn't fit gives 0, not the nearest end of the range. The two ends differ by one:
// 9223372036854775808 is too large alone but reads as kMin after a "-", so the sign has to count
// in the overflow check.
TEST(ParseCount, Table) {
  struct Case {
    const char* in;
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"100000", 100000},
      {"12abc", 12},      // trailing text ignored
      {"abc", 0},         // letters first: no digit
      {"", 0},            // empty
      {" 7", 7},          // leading blank skipped
      {"\t\v\f\r 7", 7},  // other white space skipped too
      {"\n7", 0},         // a line feed is not skipped
      {" \n7", 0},
      {"0x10", 0},   // no base prefixes: only the 0 is read
      {"010", 10},   // decimal, not octal
      {"1_000", 1},  // no digit separators
      {"+5", 5},
      {"-5", -5},
      {"-0", 0},
      {"+", 0},  // sign only
      {"-", 0},
      {"+-5", 0},  // one sign at most
      {"- 5", 0},  // no blank after the sign
      {"9223372036854775807", kMax},
      {"9223372036854775808", 0},  // one past the top
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", 0},  // one past the bottom
      {"99999999999999999999999", 0},
      {"00000000000000000000012", 12},  // leading zeros do not overflow
  };
  for (const Case& c : cases) EXPECT_EQ(parseCount(c.in), c.want) << '"' << c.in << '"';
}

// No row creates its path, so the results follow from the text alone. In "a/../../b" the first
// ".." cancels "a" and the second has nothing left to cancel, so it stays and gives "../b"; after
// a leading "/" it would be dropped instead.
TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"a", "a"},
      {"a//b", "a/b"},      // repeated separators collapse
      {"a/./b/.", "a/b"},   // "." elements drop
      {"a/b/../c", "a/c"},  // name followed by ".." cancels
      {"a/..", "."},
      {"/..", "/"},  // ".." after a leading "/" drops
      {"/../a", "/a"},
      {"../a", "../a"},  // leading ".." of a relative path stays
      {"../../a/..", "../.."},
      {"a/../../b", "../b"},
      {"/a/b/", "/a/b"},  // trailing separator adds nothing
      {"///", "/"},
      {"./", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << '"' << c.in << '"';
}

// The directory is cleaned before the name is joined, so "." gives plain "bench.db". Cleaning
// alone would turn "./file:x" into "file:x", and the engine reads a name starting with "file:" as
// a URI; the "./" must therefore be present after cleaning. "a/file:x" starts with "a" and needs
// no prefix.
TEST(StorePath, Table) {
  struct Case {
    const char* dir;
    const char* want;
  } cases[] = {
      {".", "bench.db"},
      {"", "bench.db"},            // empty dir contributes nothing
      {"/tmp/", "/tmp/bench.db"},  // trailing "/" adds nothing
      {"/tmp//x/", "/tmp/x/bench.db"},
      {"runs/a/..", "runs/bench.db"},  // a name and ".." cancel out
      {"..", "../bench.db"},
      {"/", "/bench.db"},
      // A name that would start with "file:" stays a plain file name.
      {"file:x", "./file:x/bench.db"},
      {"./file:x", "./file:x/bench.db"},
      {"a/file:x", "a/file:x/bench.db"},
  };
  for (const Case& c : cases) EXPECT_EQ(storePath(c.dir), c.want) << '"' << c.dir << '"';
}

// Puts a program name in front, as main would receive it, so indexes that parseArgs stores are one
// higher than in the caller's list. The list is taken by value, which leaves the caller's own
// unshifted. There is no null entry after the last argument, so the count alone marks the end.
Command parse(std::vector<const char*> argv, Args& a) {
  argv.insert(argv.begin(), "wrenmill");
  return parseArgs(static_cast<int>(argv.size()), argv.data(), a);
}

TEST(ParseArgs, FlavourCountAndDir) {
  Args a;
  ASSERT_EQ(parse({"durable", "250", "/tmp/x", "ignored"}, a), Command::kRun);
  EXPECT_EQ(a.config.flavour, Flavour::kDurable);
  EXPECT_EQ(a.config.n, 250);
  EXPECT_EQ(a.dir, "/tmp/x");
  // The store in dir, with the durable settings: a write-ahead log, FULL.
  auto durable = [](const RunConfig& c) {
    return c.flavour == Flavour::kDurable && c.settings.journalMode == JournalMode::kWal &&
           c.settings.synchronous == Synchronous::kFull && !c.settingsGiven;
  };
  Result<RunConfig> ca = makeConfig(a, nullptr, nullptr);
  ASSERT_TRUE(ca.has_value());
  EXPECT_EQ(ca->storeFile, "/tmp/x/bench.db");
  EXPECT_TRUE(durable(*ca));

  Args d;
  ASSERT_EQ(parse({"durable", "5"}, d), Command::kRun);
  Result<RunConfig> cd = makeConfig(d, "", nullptr);  // an empty variable counts as unset
  ASSERT_TRUE(cd.has_value());
  EXPECT_EQ(cd->storeFile, "bench.db");
  EXPECT_TRUE(durable(*cd));
}

TEST(ParseArgs, OnlyExactDurableSelectsTheFile) {
  for (const char* flavour : {"ram", "Durable", "DURABLE", "durable ", "", "disk"}) {
    Args a;
    ASSERT_EQ(parse({flavour, "10", "/tmp"}, a), Command::kRun);
    EXPECT_EQ(a.config.flavour, Flavour::kMemory) << flavour;
    EXPECT_EQ(a.flavourWord, flavour);
    Result<RunConfig> c = makeConfig(a, "_synchronous=BOGUS", nullptr);  // ignored in memory
    ASSERT_TRUE(c.has_value()) << flavour;
    EXPECT_EQ(c->storeFile, ":memory:") << flavour;
    EXPECT_EQ(c->flavour, Flavour::kMemory) << flavour;
  }
}

// Tells a count that was read whole from one that was cut short or replaced. parseCount gives 0
// for both "0" and "abc", and 12 for both "12" and "12 "; only the first of each pair is plain.
// Leading blanks and a sign are allowed, but out-of-range values are not, since those read as 0.
TEST(PlainCount, Table) {
  struct Case {
    const char* s;
    bool plain;
  } cases[] = {
      {"0", true},
      {"100000", true},
      {"+5", true},
      {"-5", true},
      {" \t12", true},
      {"000", true},
      {"9223372036854775807", true},
      {"-9223372036854775808", true},
      {"9223372036854775808", false},
      {"-9223372036854775809", false},  // beyond int64
      {"1e6", false},
      {"1,000", false},
      {"100k", false},
      {"12 ", false},
      {"abc", false},
      {"", false},
      {" ", false},
      {"+", false},
      {"--5", false},
      {"\n5", false},
      {"0x10", false},
  };
  for (const Case& c : cases) EXPECT_EQ(plainCount(c.s), c.plain) << '"' << c.s << '"';
}

// These notes don't stop the run: each row still parses to kRun. "1e6" is noted as 1 because
// reading stops at the "e". When both words are odd, the flavour's note comes before the count's.
TEST(ArgNotes, FlavourAndCount) {
  struct Case {
    std::vector<const char*> argv;
    std::vector<std::string> notes;
  } cases[] = {
      {{"ram", "1000"}, {}},
      {{"durable", "1000", "/tmp"}, {}},
      {{"DURABLE", "1000", "dir"},
       {"wrenmill: note: \"DURABLE\" is not a store flavour (ram, durable); running in memory\n"}},
      {{"ram", "1e6"}, {"wrenmill: note: count \"1e6\" read as 1\n"}},
      {{"durabel", "abc"},
       {"wrenmill: note: \"durabel\" is not a store flavour (ram, durable); running in memory\n",
        "wrenmill: note: count \"abc\" read as 0\n"}},
  };
  for (const Case& c : cases) {
    Args a;
    ASSERT_EQ(parse(c.argv, a), Command::kRun);
    // These rows have no options, so the count's text is at index 1.
    EXPECT_EQ(argNotes(a, c.argv[1]), c.notes) << c.argv[0] << " " << c.argv[1];
  }
}

TEST(ArgNotes, ArgumentsNothingReads) {
  struct Case {
    std::vector<const char*> argv;
    std::vector<std::string> notes;
  } cases[] = {
      {{"ram", "1000", "/tmp"}, {}},  // a directory: taken as given for either flavour
      {{"durable", "1000", "no-such-dir"}, {}},
      {{"ram", "1000", "no-such-dir"},
       {"wrenmill: note: \"no-such-dir\" ignored: an in-memory run has no directory\n"}},
      {{"durable", "1000", "/tmp", "extra", "\n"},
       {"wrenmill: note: \"extra\" ignored: nothing after the directory is read\n",
        "wrenmill: note: \"\\n\" ignored: nothing after the directory is read\n"}},
      {{"--", "ram", "5", "--json"},  // after "--" nothing is an option
       {"wrenmill: note: \"--json\" ignored: an in-memory run has no directory\n"}},
  };
  for (const Case& c : cases) {
    Args a;
    ASSERT_EQ(parse(c.argv, a), Command::kRun) << c.argv[0] << " " << c.argv[1];
    EXPECT_EQ(argNotes(a, c.argv[a.countArg - 1]), c.notes) << c.argv.size() << " arguments";
  }
}

TEST(ParseArgs, OptionsAfterTheFlavour) {
  // Refused, with the command line that puts them first.
  struct Case {
    std::vector<const char*> argv;
    std::string hint;
  } cases[] = {
      {{"ram", "10000", "--json"}, "wrenmill --json ram 10000"},
      {{"ram", "10000", "--readers", "4"}, "wrenmill --readers 4 ram 10000"},
      {{"durable", "1000", "--json"},
       "wrenmill --json durable 1000"},  // not a directory named --json
      {{"durable", "1000", "d", "--readers=4", "--processes"},
       "wrenmill --readers=4 --processes durable 1000 d"},
      {{"durable", "5", "--readers=4", "x"}, "wrenmill --readers=4 durable 5 x"},
      {{"--writers", "1", "ram", "--batch", "5", "100"}, "wrenmill --writers 1 --batch 5 ram 100"},
      {{"ram", "--seconds"}, "wrenmill --seconds ram"},
      {{"ram", "5", "-h"}, "wrenmill -h ram 5"},
      {{"ram", "5", "--version"}, "wrenmill --version ram 5"},
      {{"ram", "5", "--key-seed", "-3"}, "wrenmill --key-seed -3 ram 5"},  // a value, not an option
      {{"durable", "5", "a b", "--json"}, "wrenmill --json durable 5 'a b'"},
      {{"durable", "5", "it's", "--engine"}, "wrenmill --engine durable 5 'it'\\''s'"},
      {{"ram", "100", "--keys", "zipfian:1.2", "--key-seed=3"},
       "wrenmill --keys zipfian:1.2 --key-seed=3 ram 100"},
  };
  for (const Case& c : cases) {
    Args a;
    EXPECT_EQ(parse(c.argv, a), Command::kLateOption) << c.hint;
    EXPECT_EQ(a.problem, "options go before the flavour: " + c.hint);
  }
}

TEST(ParseArgs, WordsThatAreNoOption) {
  // Until "--", a word beginning with "-" is an option wherever it stands:
  // one that is none is named, before anything else is looked at.
  struct Case {
    std::vector<const char*> argv;
    std::string word;  // the word named
  } cases[] = {
      {{"--jsn", "ram", "1000"}, "--jsn"},  // before the flavour
      {{"--jsn=1", "ram", "1000"}, "--jsn"},
      {{"--json", "-j", "ram", "1000"}, "-j"},
      {{"-x", "ram", "1000"}, "-x"},  // not read as the flavour
      {{"-", "ram", "1000"}, "-"},
      {{"ram", "--jsn"}, "--jsn"},  // in N's place
      {{"ram", "-x"}, "-x"},
      {{"ram", "-"}, "-"},
      {{"ram", "1000", "--jsn"}, "--jsn"},  // in dir's place
      {{"durable", "1000", "--jsn"}, "--jsn"},
      {{"durable", "1000", "-x=1"}, "-x"},
      {{"ram", "-5", "--jsn"}, "--jsn"},            // a negative N is no excuse
      {{"ram", "1000", "/tmp", "--jsn"}, "--jsn"},  // after dir
      {{"durable", "1000", "d", "x", "-"}, "-"},
      {{"ram", "1000", "--json", "--jsn"}, "--jsn"},  // before the hint, which would hold it
      {{"ram", "1000", "--jsn", "--json"}, "--jsn"},
      {{"ram", "1000", "--readers=4", "--jsn"}, "--jsn"},  // "=4" is its value: --jsn is a word
      {{"ram", "1000", "--jsn\n"}, "--jsn\\n"},            // escaped
  };
  for (const Case& c : cases) {
    Args a;
    EXPECT_EQ(parse(c.argv, a), Command::kNotOption) << c.word;
    EXPECT_EQ(a.problem, "\"" + c.word + "\" is not an option") << c.word;
  }
  // A directory whose name begins with "-": "./-x", or after "--".
  struct Dir {
    std::vector<const char*> argv;
    std::string dir;
  } dirs[] = {
      {{"durable", "1000", "./-x"}, "./-x"},
      {{"--", "durable", "1000", "-x"}, "-x"},
      {{"--json", "--", "durable", "1000", "--jsn"}, "--jsn"},
  };
  for (const Dir& d : dirs) {
    Args a;
    ASSERT_EQ(parse(d.argv, a), Command::kRun) << d.dir;
    EXPECT_EQ(a.dir, d.dir);
  }
}

TEST(ParseArgs, DataOptions) {
  Args plain;
  ASSERT_EQ(parse({"ram", "100"}, plain), Command::kRun);
  EXPECT_EQ(plain.config.keys.kind, KeyKind::kSequence);
  EXPECT_FALSE(plain.given.has("--key-seed"));

  Args a;
  ASSERT_EQ(parse({"--key-seed", "12", "--keys=hotspot:0.1:0.9", "ram", "100"}, a), Command::kRun);
  EXPECT_EQ(a.config.keys.kind, KeyKind::kHotspot);
  EXPECT_EQ(a.config.keys.hotFraction, 0.1);
  EXPECT_EQ(a.config.keys.hotShare, 0.9);
  EXPECT_EQ(a.config.keys.seed, 12u);
  Result<RunConfig> c = makeConfig(a, nullptr, nullptr);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->keys.kind, KeyKind::kHotspot);
  EXPECT_EQ(c->keys.seed, 12u);

  // With workers too, and --key-seed's largest value.
  Args w;
  ASSERT_EQ(parse({"--readers", "2", "--keys", "latest", "--key-seed", "18446744073709551615",
                   "durable", "100"},
                  w),
            Command::kRun);
  EXPECT_EQ(w.config.keys.kind, KeyKind::kLatest);
  EXPECT_EQ(w.config.keys.seed, 18446744073709551615u);
  EXPECT_EQ(w.config.concurrent->readers, 2);
}

TEST(FilesystemNote, OnlyForMemoryFilesystems) {
  EXPECT_EQ(filesystemNote("/nonexistent/dir"), "");
  EXPECT_EQ(filesystemNote("/proc"), "");
  // /dev/shm is tmpfs on Linux machines that have it.
  const std::string shm = filesystemNote("/dev/shm");
  // An empty note is accepted, as the machine may lack /dev/shm or mount something else there; the
  // wording is checked only where a note appears.
  if (!shm.empty()) {
    EXPECT_EQ(
        shm,
        "wrenmill: note: /dev/shm is on tmpfs: a durable run there measures memory, not a disk\n");
  }
}

TEST(ParseArgs, Refusals) {
  struct Case {
    std::vector<const char*> argv;
    Command want;
  } cases[] = {
      {{}, Command::kUsage},
      {{"ram"}, Command::kUsage},
      {{"ram", "-1"}, Command::kUsage},  // negative count
      {{"ram", "-9223372036854775808"}, Command::kUsage},
      {{"ram", "-0"}, Command::kRun},        // "-" and a digit: a count, N = 0
      {{"ram", "-x"}, Command::kNotOption},  // no count: a word that is no option
      {{"durable", "5", "a?b"}, Command::kQuestionMark},
      {{"durable", "5", "?"}, Command::kQuestionMark},
      {{"ram", "5", "a?b"}, Command::kRun},  // dir unused in memory
      {{"--help"}, Command::kHelp},
      {{"-h", "ram", "5"}, Command::kHelp},  // whatever follows
      {{"--version", "x"}, Command::kVersion},
      {{"--engine"}, Command::kEngine},
      {{"ram", "--help"}, Command::kLateOption},  // an option after the flavour
  };
  for (const Case& c : cases) {
    Args a;
    EXPECT_EQ(parse(c.argv, a), c.want) << c.argv.size() << " arguments";
  }
}

}  // namespace
}  // namespace wrenmill

namespace wrenmill {
namespace {

// Results are whole nanoseconds: "2.5" is 2,500,000,000. The limit of 1000000000 seconds is 10^18
// ns, which fits int64_t with room to spare. Unlike a count, the text must match entirely, so
// blanks, signs and exponents are refused. One side of the point may be empty, but not both.
TEST(ParseSeconds, Table) {
  struct Case {
    const char* s;
    bool ok;
    int64_t ns;
  } cases[] = {
      {"10", true, 10'000'000'000},
      {"0", true, 0},
      {"2.5", true, 2'500'000'000},
      {"0.000000001", true, 1},
      {".5", true, 500'000'000},
      {"3.", true, 3'000'000'000},
      {"1000000000", true, 1'000'000'000'000'000'000},
      {"1000000000.1", false, 0},  // above the limit
      {"99999999999999999999", false, 0},
      {"0.0000000001", false, 0},  // finer than a nanosecond
      {"", false, 0},
      {".", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {"1e3", false, 0},
      {"1 ", false, 0},
      {" 1", false, 0},
      {"1,5", false, 0},
      {"abc", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -7, so a parse that reports success without storing a result fails below.
    // What ns holds after a refusal is left open.
    int64_t ns = -7;
    EXPECT_EQ(parseSeconds(c.s, ns), c.ok) << '"' << c.s << '"';
    if (c.ok) {
      EXPECT_EQ(ns, c.ns) << '"' << c.s << '"';
    }
  }
}

TEST(ParseArgs, ConcurrentOptions) {
  Args a;
  ASSERT_EQ(parse({"--readers", "8", "--writers=2", "--seconds", "2.5", "--warmup", "0", "--batch",
                   "100", "--processes", "--json", "durable", "1000", "/tmp/x"},
                  a),
            Command::kRun);
  EXPECT_EQ(a.config.concurrent->readers, 8);
  EXPECT_EQ(a.config.concurrent->writers, 2);
  EXPECT_EQ(a.config.concurrent->measureNs, 2'500'000'000);
  EXPECT_EQ(a.config.concurrent->warmupNs, 0);
  EXPECT_EQ(a.config.concurrent->batch, 100);
  EXPECT_TRUE(a.config.concurrent->processes);
  EXPECT_TRUE(a.config.json);
  EXPECT_TRUE(a.concurrent());
  EXPECT_EQ(a.config.n, 1000);
  EXPECT_EQ(a.dir, "/tmp/x");
  EXPECT_EQ(a.countArg, 13);
  Result<RunConfig> c = makeConfig(a, nullptr, nullptr);
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE(c->concurrent.has_value());
  // The options as asked; what the seed leaves (key modulus, last
  // bucket) is the seed's to hand over, not the configuration's.
  const ConcurrentOptions& o = *c->concurrent;
  EXPECT_EQ(o.readers, 8);
  EXPECT_EQ(o.writers, 2);
  EXPECT_EQ(o.measureNs, 2'500'000'000);
  EXPECT_EQ(o.warmupNs, 0);
  EXPECT_EQ(o.batch, 100);
  EXPECT_TRUE(o.processes);
  EXPECT_EQ(c->storeFile, "/tmp/x/bench.db");

  // Defaults; an in-memory concurrent run opens the shared store.
  Args m;
  ASSERT_EQ(parse({"--readers", "1", "ram", "50"}, m), Command::kRun);
  EXPECT_EQ(m.config.concurrent->measureNs, 10'000'000'000);
  EXPECT_EQ(m.config.concurrent->warmupNs, 1'000'000'000);
  EXPECT_EQ(m.config.concurrent->batch, 1);
  EXPECT_FALSE(m.config.json);
  Result<RunConfig> cm = makeConfig(m, nullptr, nullptr);
  ASSERT_TRUE(cm.has_value());
  EXPECT_EQ(cm->storeFile, sharedMemoryFile());

  // Zero workers is the run of the four workloads; --json alone too.
  for (std::vector<const char*> argv : {std::vector<const char*>{"--readers", "0", "ram", "5"},
                                        {"--json", "ram", "5"},
                                        {"--", "ram", "5"}}) {
    Args z;
    ASSERT_EQ(parse(argv, z), Command::kRun) << argv[0];
    EXPECT_FALSE(z.concurrent());
    Result<RunConfig> cz = makeConfig(z, nullptr, nullptr);
    ASSERT_TRUE(cz.has_value());
    EXPECT_FALSE(cz->concurrent.has_value());
    EXPECT_EQ(cz->storeFile, ":memory:");
  }
}

TEST(MakeConfig, ExclusiveLockingRefusedWithWorkers) {
  // Refused like an option value (status 2); the run of the four
  // workloads takes the setting.
  Args a;
  ASSERT_EQ(parse({"--readers", "2", "durable", "100", "/tmp/x"}, a), Command::kRun);
  // With EXCLUSIVE locking a connection keeps its file lock between transactions, which would shut
  // the other workers out. The clash depends on both the options and the variable, so it shows up
  // only in makeConfig, after parseArgs has returned kRun.
  Result<RunConfig> c = makeConfig(a, "_journal_mode=WAL&_locking_mode=EXCLUSIVE", nullptr);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().kind, ErrorKind::kRefused);
  EXPECT_EQ(c.error().text(),
            "WRENMILL_SETTINGS: _locking_mode EXCLUSIVE: a concurrent run's workers "
            "each need their own connection to the store");
  Args plain;
  ASSERT_EQ(parse({"durable", "100", "/tmp/x"}, plain), Command::kRun);
  EXPECT_TRUE(makeConfig(plain, "_journal_mode=WAL&_locking_mode=EXCLUSIVE", nullptr).has_value());
}

TEST(ParseArgs, ConcurrentRefusals) {
  struct Case {
    std::vector<const char*> argv;
    Command want;
    std::string problem;  // kBadValue's line
  } cases[] = {
      {{"--readers", "x", "ram", "5"},
       Command::kBadValue,
       "--readers \"x\": not a whole number from 0 to 1024"},
      {{"--readers", "-1", "ram", "5"},
       Command::kBadValue,
       "--readers \"-1\": not a whole number from 0 to 1024"},
      {{"--writers", "1025", "durable", "5"},
       Command::kBadValue,
       "--writers \"1025\": not a whole number from 0 to 1024"},
      {{"--readers", "1000", "--writers", "25", "durable", "5"},
       Command::kBadValue,
       "--readers 1000 and --writers 25: at most 1024 workers in all"},
      {{"--readers", "1", "--seconds", "0", "ram", "5"},
       Command::kBadValue,
       "--seconds \"0\": not a number of seconds above 0 (at most 1000000000)"},
      {{"--readers", "1", "--seconds", "-2", "ram", "5"},
       Command::kBadValue,
       "--seconds \"-2\": not a number of seconds above 0 (at most 1000000000)"},
      {{"--readers", "1", "--warmup", "soon", "ram", "5"},
       Command::kBadValue,
       "--warmup \"soon\": not a number of seconds, 0 or more (at most 1000000000)"},
      // Seconds in form, finer than a nanosecond: the line says so.
      {{"--readers", "1", "--seconds", "1.0000000000", "ram", "5"},
       Command::kBadValue,
       "--seconds \"1.0000000000\": at most 9 decimals"},
      {{"--readers", "1", "--warmup=0.0000000001", "ram", "5"},
       Command::kBadValue,
       "--warmup \"0.0000000001\": at most 9 decimals"},
      {{"--readers", "1", "--seconds", "1.0000000000x", "ram", "5"},
       Command::kBadValue,
       "--seconds \"1.0000000000x\": not a number of seconds above 0 (at most 1000000000)"},
      {{"--writers", "1", "--batch", "0", "ram", "5"},
       Command::kBadValue,
       "--batch \"0\": not a whole number from 1 to 1000000"},
      {{"--readers", "2", "--batch", "10", "ram", "5"},
       Command::kBadValue,
       "--batch needs --writers above 0"},
      {{"--readers", "2", "--processes", "ram", "5"},
       Command::kBadValue,
       "--processes needs a durable store: an in-memory store lives in one process"},
      {{"--seconds", "3", "ram", "5"},
       Command::kBadValue,
       "--seconds needs --readers, --writers or --clients above 0"},
      {{"--processes", "durable", "5"},
       Command::kBadValue,
       "--processes needs --readers, --writers or --clients above 0"},
      {{"--writers", "1", "ram", "0"},
       Command::kBadValue,
       "--writers needs N of at least 1: writers insert into the seed's last bucket"},
      {{"--readers", "1", "--readers", "2", "ram", "5"},
       Command::kBadValue,
       "--readers given twice"},
      {{"--readers\n", "1", "ram", "5"},
       Command::kNotOption,
       "\"--readers\\n\" is not an option"},  // no such option
      {{"--reader", "1", "ram", "5"}, Command::kNotOption, "\"--reader\" is not an option"},
      {{"--readers", "ram", "5"},
       Command::kBadValue,
       "--readers \"ram\": not a whole number from 0 to 1024"},
      {{"--readers", "1", "ram"}, Command::kUsage, ""},  // no count
      {{"--json", "ram"}, Command::kUsage, ""},
      {{"--batch"}, Command::kUsage, ""},  // no value
      {{"--json=1", "ram", "5"}, Command::kUsage, ""},
      {{"--readers", "1", "ram", "-5"}, Command::kUsage, ""},  // negative count
      {{"--json", "--help"}, Command::kHelp, ""},
      {{"--json", "-h"}, Command::kHelp, ""},
      {{"--json", "--version", "ram", "5"}, Command::kUsage, ""},  // only first, alone
  };
  for (const Case& c : cases) {
    Args a;
    EXPECT_EQ(parse(c.argv, a), c.want) << c.argv[0] << " " << c.argv.size();
    EXPECT_EQ(a.problem, c.problem) << c.argv[0];
  }
}

}  // namespace
}  // namespace wrenmill
