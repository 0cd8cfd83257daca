// Helpers shared by the tests: temporary directories, running the real
// binary, and reading SQLite files back.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "store/store.h"

namespace wrenmill::test {

// A fresh directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> entries() const;  // names in the directory, sorted

 private:
  std::string path_;
};

bool exists(const std::string& path);

// What one run of a program did.
struct Run {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
};

// A program started in the background, its output sent to files.
class Child {
 public:
  // Starts `prog` with `args` in `cwd` (empty: the current directory), with
  // `env` ("NAME=value") added to this process's environment.
  Child(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd = "",
        const std::vector<std::string>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const;          // not yet exited (nothing is reaped)
  std::string outSoFar() const;  // standard output written so far
  void signal(int sig) const;
  Run wait();  // waits for the end and collects the output

 private:
  TempDir io_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

// Runs `prog` to its end.
Run runProgram(const std::string& prog, const std::vector<std::string>& args,
               const std::string& cwd = "", const std::vector<std::string>& env = {});

// Runs the wrenmill binary under test.
Run runWrenmill(const std::vector<std::string>& args, const std::string& cwd = "",
                const std::vector<std::string>& env = {});

// The environment that loads the fault library (tests/faults/) into the
// binary, with `vars` ("WRENMILL_FAULT_...=...") saying what it does.
std::vector<std::string> faultLibEnv(std::vector<std::string> vars);

// Checks `doc` with "python3 -m json.tool": its run (status 0 when the
// document is valid JSON).
Run jsonTool(const std::string& doc);

// The value of the Python expression `expr` on `d`, the JSON document
// `doc` loaded with python3's json module, printed with print().
std::string jsonGet(const std::string& doc, const std::string& expr);

// A whole file's bytes ("" when it cannot be read).
std::string readFile(const std::string& path);

// One result line, "<op> <n> <ops/s> <p50 us> <p99 us>".
struct ResultLine {
  std::string op;
  int64_t n = -1, tput = -1, p50 = -1, p99 = -1;
};

// Reads a result line (a trailing newline allowed); anything else on the
// line is a test failure.
ResultLine parseResultLine(const std::string& s);

// The p-th percentile of samples in any order, in whole microseconds, by
// the result lines' rule (pctSorted on a sorted copy; `d` keeps its order).
int64_t pct(std::span<const int64_t> d, int p);

// Opens the store a target names ("file?settings", target.h), with its
// settings.
Result<StoreConn> openTarget(std::string_view dsn);

// The lines of a text, without their newlines.
std::vector<std::string> lines(const std::string& text);

// Every row of `sql` on `db`, each column as text ("NULL" for null).
std::vector<std::vector<std::string>> queryRows(sqlite3* db, const std::string& sql);

// A read-only connection to a database file, closed on destruction.
class Db {
 public:
  explicit Db(const std::string& path, bool readOnly = true);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* get() const { return db_; }
  std::vector<std::vector<std::string>> rows(const std::string& sql) const {
    return queryRows(db_, sql);
  }
  // The first column of the first row as an integer (fails the test if none).
  long long scalar(const std::string& sql) const;

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace wrenmill::test
