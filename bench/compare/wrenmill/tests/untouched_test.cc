// Hostile second runs, paths and settings: each is refused (or, for a note,
// run) with exactly one line on standard error, and every file that was
// there before is left byte for byte as it was, journal mode included.
#include <ftw.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testutil.h"

namespace wrenmill {
namespace {

// Everything under a directory: relative path -> kind and checksum (of a
// link's target, a file's bytes).
using Snapshot = std::map<std::string, std::string>;

// Walks the tree once and returns one entry per path, so comparing two snapshots shows changed,
// added and removed files. nftw passes its callback no user data, so the lambda reaches the map
// and the prefix length through statics, set anew on each call; two calls must not overlap.
Snapshot snapshot(const std::string& root) {
  static Snapshot* out;
  static size_t skip;
  Snapshot s;
  out = &s;
  skip = root.size();
  nftw(
      root.c_str(),
      [](const char* p, const struct stat* st, int, struct FTW*) {
        // With root "/tmp/x" skip is 6, so "/tmp/x/run/bench.db" becomes "/run/bench.db" and the
        // root itself gets the empty key.
        const std::string rel = std::string(p).substr(skip);
        if (S_ISLNK(st->st_mode)) {
          char target[4096];
          const ssize_t n = readlink(p, target, sizeof target);
          (*out)[rel] = "link " + std::string(target, size_t(n > 0 ? n : 0));
        } else if (S_ISREG(st->st_mode)) {
          // Only regular files are opened; opening a FIFO could block, so other kinds are recorded
          // by mode alone. SQLite keeps the write-ahead-log mode in the database header, so a
          // switch of journal mode changes these bytes. The hashes are compared within one
          // process, where std::hash gives equal results for equal input.
          const std::string bytes = test::readFile(p);
          (*out)[rel] = "file " + std::to_string(bytes.size()) + " bytes, hash " +
                        std::to_string(std::hash<std::string>()(bytes));
        } else {
          (*out)[rel] = "mode " + std::to_string(st->st_mode);
        }
        return 0;
      },
      16, FTW_PHYS);
  return s;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A store left by an earlier complete run, with its schema.
void earlierRun(const std::string& dir) {
  // Callers pass either a new subdirectory or the test's own directory, which exists already, so
  // EEXIST is accepted.
  ASSERT_EQ(::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST, true);
  ASSERT_EQ(test::runWrenmill({"durable", "30", dir}).status, 0);
}

// A store an earlier run left open, as one killed leaves it: bench.db with
// its log and shared memory beside it, the log holding a commit not yet
// copied into the store.
void leftOpen(const std::string& dir) {
  earlierRun(dir);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir + "/bench.db").c_str(), &db), SQLITE_OK);
  // Closing the last connection normally copies the log into the store and deletes the log and
  // shared memory files. This switch stops that, so the insert below stays in bench.db-wal.
  ASSERT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO buckets(tag) VALUES('late')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Checks the fixture itself: without these files the case would be no different from a finished
  // earlier run.
  ASSERT_TRUE(test::exists(dir + "/bench.db-wal"));
  ASSERT_TRUE(test::exists(dir + "/bench.db-shm"));
}

// Someone else's database: a write-ahead-log store with a table of its own.
void theirDb(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  // As the last connection, this close moves the log into the file and deletes it, so one database
  // file is left, still marked as write-ahead-log.
  sqlite3_close(db);
}

// A count whose latency buffer fits this machine but whose in-memory
// store does not: the buffer takes a quarter of the memory.
std::string tooLargeForMemory() {
  const uint64_t physical = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
  // At 8 bytes a sample, physical / 32 samples take a quarter: with 16 GiB the count is 536870912
  // and the buffer 4 GiB.
  return std::to_string(physical / 32);
}

// A count of which one latency buffer fits this machine but the two that a
// run keeping its samples takes do not: each takes two thirds of the memory.
std::string tooLargeForTwoBuffers() {
  const uint64_t physical = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
  // With 12 GiB the count is 1073741824 and one buffer takes 8 GiB, which fits; two take 16 GiB,
  // which does not.
  return std::to_string(physical / 12);
}

// Each case gets a fresh directory and builds its fixture there before the first snapshot, so the
// fixture is part of what must not change. The order in the loop matters: setup, snapshot, run,
// snapshot.
TEST(Untouched, HostileCases) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> setup;  // builds the fixture in the directory
    std::vector<std::string> args;                  // "@" stands for the directory
    std::vector<std::string> env;                   // likewise
    int status;
    std::string err;      // the one line on standard error, "@" for the directory
    // Needed where the line goes on with a figure that depends on the machine or the SQLite build.
    bool prefix = false;  // `err` is only the start of the line
    // A refused run prints no results, so 0 is the default; the count read as 0 still runs and
    // prints 5 lines.
    size_t outLines = 0;
  } cases[] = {
      {"a second run, with settings that would switch the journal mode",
       [](const std::string& d) { earlierRun(d + "/run"); },
       {"durable", "30", "@/run"},
       {"WRENMILL_SETTINGS=_journal_mode=DELETE&_synchronous=FULL"},
       1,
       "wrenmill: @/run/bench.db already exists: a durable run needs a fresh directory"},
      {"a second run in the default directory",
       [](const std::string& d) { earlierRun(d); },
       {"durable", "30"},
       {},
       1,
       "wrenmill: bench.db already exists: a durable run needs a fresh directory"},
      {"a store left open, its log and shared memory beside it, the directory the default",
       [](const std::string& d) { leftOpen(d); },
       {"durable", "30"},
       {},
       1,
       "wrenmill: bench.db already exists: a durable run needs a fresh directory"},
      {"a store left open, the directory given",
       [](const std::string& d) { leftOpen(d + "/run"); },
       {"durable", "30", "@/run"},
       {},
       1,
       "wrenmill: @/run/bench.db already exists: a durable run needs a fresh directory"},
      {"someone else's database as bench.db",
       [](const std::string& d) { theirDb(d + "/bench.db"); },
       {"durable", "30", "@"},
       {},
       1,
       "wrenmill: @/bench.db already exists: a durable run needs a fresh directory"},
      {"a link to someone else's database",
       [](const std::string& d) {
         ASSERT_EQ(::mkdir((d + "/theirs").c_str(), 0755), 0);
         ASSERT_EQ(::mkdir((d + "/run").c_str(), 0755), 0);
         theirDb(d + "/theirs/app.db");
         // The link text is relative to the directory holding the link, so from run/ it reaches
         // theirs/app.db. The snapshot holds both the link and the database behind it, so a write
         // through the link would be caught.
         ASSERT_EQ(::symlink("../theirs/app.db", (d + "/run/bench.db").c_str()), 0);
       },
       {"durable", "30", "@/run"},
       {},
       1,
       "wrenmill: @/run/bench.db already exists as a symbolic link: a durable run needs a fresh "
       "directory"},
      {"an empty bench.db",
       [](const std::string& d) { writeText(d + "/bench.db", ""); },
       {"durable", "30", "@"},
       {},
       1,
       "wrenmill: @/bench.db already exists: a durable run needs a fresh directory"},
      {"a directory named bench.db",
       [](const std::string& d) { ASSERT_EQ(::mkdir((d + "/bench.db").c_str(), 0755), 0); },
       {"durable", "30", "@"},
       {},
       1,
       "wrenmill: @/bench.db already exists and is not a regular file: a durable run needs a fresh "
       "directory"},
      {"a log left without its store",
       [](const std::string& d) { writeText(d + "/bench.db-wal", "not yours to replay"); },
       {"durable", "30", "@"},
       {},
       1,
       "wrenmill: @/bench.db-wal already exists: a durable run needs a fresh directory"},
      {"a store with a journal beside it",
       [](const std::string& d) {
         earlierRun(d + "/run");
         // SQLite may take a journal beside a store for one to roll back, and may change or delete
         // files on opening. The refusal names bench.db, not the journal, and both must stay as
         // they are.
         writeText(d + "/run/bench.db-journal", "hot?");
       },
       {"durable", "30", "@/run"},
       {},
       1,
       "wrenmill: @/run/bench.db already exists: a durable run needs a fresh directory"},
      {"the samples path is the existing store",
       [](const std::string& d) { earlierRun(d + "/run"); },
       {"durable", "30", "@/run"},
       {"WRENMILL_SAMPLES=@/run/bench.db"},
       1,
       "wrenmill: cannot write samples to @/run/bench.db: it names the store or one of its "
       "companion files"},
      {"the samples path is the store's log, spelled another way",
       [](const std::string&) {},
       {"durable", "30", "@"},
       {"WRENMILL_SAMPLES=@/./bench.db-wal"},
       1,
       "wrenmill: cannot write samples to @/./bench.db-wal: it names the store or one of its "
       "companion files"},
      {"a second run that fails keeps the first run's samples",
       [](const std::string& d) {
         earlierRun(d + "/run");
         // These samples must survive, so the run has to be refused before the samples file is
         // truncated or replaced.
         writeText(d + "/s.csv", "phase,op,ns\nseed,0,1\n");
       },
       {"durable", "30", "@/run"},
       {"WRENMILL_SAMPLES=@/s.csv"},
       1,
       "wrenmill: @/run/bench.db already exists: a durable run needs a fresh directory"},
      {"a FIFO as the samples path",
       [](const std::string& d) { ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0); },
       {"ram", "30"},
       {"WRENMILL_SAMPLES=@/fifo"},
       1,
       "wrenmill: cannot write samples to @/fifo: not a regular file"},
      {"a device as the samples path",
       [](const std::string&) {},
       {"ram", "30"},
       {"WRENMILL_SAMPLES=/dev/null"},
       1,
       "wrenmill: cannot write samples to /dev/null: not a regular file"},
      {"a directory as the samples path",
       [](const std::string& d) { ASSERT_EQ(::mkdir((d + "/out").c_str(), 0755), 0); },
       {"ram", "30"},
       {"WRENMILL_SAMPLES=@/out"},
       1,
       "wrenmill: cannot write samples to @/out: is a directory"},
      {"an unset shell variable in the settings",
       [](const std::string&) {},
       {"durable", "30", "@"},
       {"WRENMILL_SETTINGS=_journal_mode=&_synchronous=FULL"},
       1,
       "wrenmill: WRENMILL_SETTINGS: empty value for _journal_mode"},
      {"unset shell variables only in the settings",
       [](const std::string&) {},
       {"durable", "30", "@"},
       {"WRENMILL_SETTINGS=&"},
       1,
       "wrenmill: WRENMILL_SETTINGS: no setting in \"&\""},
      {"a setting without a key",
       [](const std::string&) {},
       {"durable", "30", "@"},
       {"WRENMILL_SETTINGS==WAL"},
       1,
       "wrenmill: WRENMILL_SETTINGS: empty key in \"=WAL\""},
      {"a mapping beyond the engine's limit",
       [](const std::string&) {},
       {"durable", "30", "@"},
       {"WRENMILL_SETTINGS=_journal_mode=WAL&_mmap_size=1099511627776"},
       1,
       "wrenmill: WRENMILL_SETTINGS: invalid _mmap_size setting \"1099511627776\": above this "
       "engine's limit of ",
       true},
      {"a mapping beyond the engine's limit, with no temporary directory to ask in",
       [](const std::string&) {},
       {"durable", "30", "@"},
       {"TMPDIR=@/missing", "WRENMILL_SETTINGS=_journal_mode=WAL&_mmap_size=1099511627776"},
       1,
       "wrenmill: WRENMILL_SETTINGS: invalid _mmap_size setting \"1099511627776\": above this "
       "engine's limit of ",
       true},
      {"a line feed in a setting",
       [](const std::string&) {},
       {"durable", "30", "@"},
       {"WRENMILL_SETTINGS=_journal_mode=%0AWAL"},
       1,
       "wrenmill: WRENMILL_SETTINGS: invalid _journal_mode setting \"\\nWAL\""},
      {"a line feed in the samples path",
       [](const std::string&) {},
       {"ram", "30"},
       {"WRENMILL_SAMPLES=@/no\n/s.csv"},
       1,
       "wrenmill: cannot write samples to @/no\\n/s.csv: no such file or directory"},
      {"a line feed and an escape in the count",
       [](const std::string&) {},
       {"ram",
        "\n\x1b"
        "12"},
       {},
       0,
       "wrenmill: note: count \"\\n\\x1b12\" read as 0",
       false,
       5},
      {"exclusive locking with readers, a refused combination",
       [](const std::string&) {},
       {"--readers", "2", "durable", "30", "@"},
       {"WRENMILL_SETTINGS=_journal_mode=WAL&_locking_mode=EXCLUSIVE"},
       2,
       "wrenmill: WRENMILL_SETTINGS: _locking_mode EXCLUSIVE: a concurrent run's workers each need "
       "their own "
       "connection to the store"},
      {"seconds finer than a nanosecond",
       [](const std::string&) {},
       {"--readers", "2", "--seconds", "1.0000000000", "durable", "30", "@"},
       {},
       2,
       "wrenmill: --seconds \"1.0000000000\": at most 9 decimals"},
      {"a count whose store cannot fit in memory",
       [](const std::string&) {},
       {"ram", tooLargeForMemory()},
       {},
       1,
       "wrenmill: cannot run " + tooLargeForMemory() +
           " operations in memory: the store and its "
           "latency samples would need about ",
       true},
      {"a durable count whose two sample buffers cannot fit in memory",
       [](const std::string&) {},
       {"durable", tooLargeForTwoBuffers(), "@"},
       {"WRENMILL_SAMPLES=@/s.csv"},
       1,
       "wrenmill: cannot reserve memory for " + tooLargeForTwoBuffers() +
           " latency samples: the machine has ",
       true},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    auto at = [&](std::string s) {
      // Searches from the front again after each replacement, so it ends only if the directory's
      // path has no "@" of its own. "@/run" becomes that path followed by "/run".
      for (size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, d.path());
      return s;
    };
    c.setup(d.path());
    std::vector<std::string> args, env;
    for (const std::string& a : c.args) args.push_back(at(a));
    for (const std::string& e : c.env) env.push_back(at(e));
    const Snapshot before = snapshot(d.path());
    // The directory is also the working directory, so the cases that name none find bench.db here
    // and expect it without a path in the message.
    test::Run r = test::runWrenmill(args, d.path(), env);
    EXPECT_EQ(r.status, c.status) << c.what;
    // A line feed echoed raw from an argument or setting would count as a second line, so this
    // also checks that it was escaped. A failure here ends the test and leaves the remaining cases
    // unrun.
    ASSERT_EQ(test::lines(r.err).size(), 1u) << c.what << ": " << r.err;
    const std::string want = at(c.err);
    if (c.prefix) {
      EXPECT_TRUE(r.err.starts_with(want)) << c.what << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, want + "\n") << c.what;
    }
    EXPECT_EQ(test::lines(r.out).size(), c.outLines) << c.what << ": " << r.out;
    EXPECT_EQ(snapshot(d.path()), before) << c.what;  // nothing changed, nothing added
  }
}

// The directory is not writable: the line says so, and nothing appears.
TEST(Untouched, PermissionDenied) {
  test::TempDir d;
  const std::string dir = d.file("ro");
  // mkdtemp gives the parent mode 0700, so as root it has to be opened to 0755 below before
  // another user can reach this directory.
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    // Root writes anywhere: run as nobody, in a directory root owns.
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    // prefix[0] is the program to start and the rest are its leading arguments. --clear-groups
    // drops root's supplementary groups, which could otherwise still grant access.
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", WRENMILL_BIN};
    if (!test::exists(prefix[0])) GTEST_SKIP() << "no setpriv to drop root";
    // The build may sit where an unprivileged user cannot reach it.
    if (test::runProgram(prefix[0], {prefix[1], prefix[2], prefix[3], WRENMILL_BIN, "--version"})
            .status != 0)
      GTEST_SKIP() << "the binary cannot be run as an unprivileged user from here";
  } else {
    // An owner who is not root is bound by the mode bits too, so removing write permission is
    // enough.
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    // sh -c takes the first argument after the script as $0 and the rest as $@, so the binary gets
    // the case's arguments unchanged. exec puts it in the shell's place, so its exit status comes
    // straight back. Both branches thus give a prefix of the same shape.
    prefix = {"/bin/sh", "-c", "exec \"$0\" \"$@\"", WRENMILL_BIN};
  }
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
  } cases[] = {
      {{"durable", "30", dir}, {}, "wrenmill: unable to open database file: permission denied\n"},
      {{"ram", "30"},
       {"WRENMILL_SAMPLES=" + dir + "/s.csv"},
       "wrenmill: cannot write samples to " + dir + "/s.csv: permission denied\n"},
  };
  for (const Case& c : cases) {
    // prefix[0] goes to runProgram separately, so it is left out here. In the shell branch the
    // first case becomes -c, the script, the binary, durable, 30 and the directory.
    std::vector<std::string> args(prefix.begin() + 1, prefix.end());
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The working directory is "/", which the unprivileged user can enter; the store and samples
    // paths are given through dir instead.
    test::Run r = test::runProgram(prefix[0], args, "/", c.env);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // An empty directory gives a single entry, its own, under the empty key. For mode 0755 the
    // value is "mode 16877" (16384 + 493), for 0555 it is "mode 16749".
    const Snapshot empty = {
        {"", "mode " + std::to_string(S_IFDIR | (geteuid() == 0 ? 0755 : 0555))}};
    EXPECT_EQ(snapshot(dir), empty);
  }
  ::chmod(dir.c_str(), 0755);
}

}  // namespace
}  // namespace wrenmill
