/*
 * Runs programs as child processes and reads back what they leave: exit status, output, SQLite
 * rows and result lines. runWrenmill goes through runProgram to a Child, which forks, sends both
 * output streams to files in its own temporary directory, and reads them back once the process has
 * been reaped. Several helpers report trouble as a non-fatal gtest failure, so the caller carries
 * on with a default value such as status -1 or an empty row list.
 */
#include "testutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "results/results.h"
#include "store/target.h"

namespace wrenmill::test {

int64_t pct(std::span<const int64_t> d, int p) {
  std::vector<int64_t> copy(d.begin(), d.end());
  std::sort(copy.begin(), copy.end());
  return pctSorted(copy, p);
}

Result<StoreConn> openTarget(std::string_view dsn) {
  Result<StoreTarget> t = parseTarget(dsn);
  if (!t) return std::unexpected(std::move(t.error()));
  return StoreConn::open(t->file, t->settings);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp fills in the X's in tmpl itself, so path_ is taken
  // from it only after the call.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wrenmill-test-XXXXXX";
  char* p = mkdtemp(tmpl.data());
  if (p == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = tmpl;
}

TempDir::~TempDir() {
  // FTW_DEPTH hands over a directory after its contents, so remove() finds it empty. FTW_PHYS does
  // not follow links, so a link is removed and what it points to stays.
  nftw(
      path_.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  if (DIR* d = opendir(path_.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

ResultLine parseResultLine(const std::string& s) {
  ResultLine l;
  std::istringstream in(s);
  in >> l.op >> l.n >> l.tput >> l.p50 >> l.p99;
  EXPECT_TRUE(in) << "not a result line: " << s;
  in >> std::ws;
  // Only the end-of-file bit is tested: when the last number ends the text, the stream is at its
  // end before the blanks are skipped, and the skip can then set the fail bit.
  EXPECT_TRUE(in.eof()) << "more on the line: " << s;
  return l;
}

Child::Child(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd,
             const std::vector<std::string>& env) {
  const std::string outPath = io_.file("out"), errPath = io_.file("err");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(prog.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves without running exit handlers or flushing stdio buffers copied from the parent.
    // The caller sees 126 for failed setup and 127 for a failed execv.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // putenv stores the pointer, which is enough here as the strings live until execv. A later
    // entry replaces an earlier one of the same name.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    // No PATH search is done, and a relative prog is resolved after the chdir, so against cwd.
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  if (pid_ < 0) ADD_FAILURE() << "could not start " << prog;
}

Child::~Child() {
  // Once wait() has reaped the process, its number may belong to another one and must not be
  // signalled.
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void Child::signal(int sig) const { ::kill(pid_, sig); }

bool Child::running() const {
  // waitid succeeds with si_pid left at 0 while the child has not ended. WNOWAIT keeps an ended
  // child for wait() to reap; after that waitid fails and the answer is false.
  siginfo_t info{};
  if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;  // no state change yet
}

std::string Child::outSoFar() const { return readFile(io_.file("out")); }

Run Child::wait() {
  Run r;
  int ws = 0;
  if (pid_ < 0 || waited_ || waitpid(pid_, &ws, 0) != pid_) {
    ADD_FAILURE() << "could not wait for the child";
    return r;
  }
  waited_ = true;
  // A child ended by SIGKILL (9) gives 137.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = readFile(io_.file("out"));
  r.err = readFile(io_.file("err"));
  return r;
}

Run runProgram(const std::string& prog, const std::vector<std::string>& args,
               const std::string& cwd, const std::vector<std::string>& env) {
  return Child(prog, args, cwd, env).wait();
}

Run jsonTool(const std::string& doc) {
  TempDir d;
  const std::string path = d.file("doc.json");
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fwrite(doc.data(), 1, doc.size(), f);
    std::fclose(f);
  }
  return runProgram("/usr/bin/python3", {"-m", "json.tool", path});
}

std::string jsonGet(const std::string& doc, const std::string& expr) {
  Run r = runProgram(
      "/usr/bin/python3",
      {"-c", "import json, sys; d = json.loads(sys.argv[1]); print(eval(sys.argv[2]))", doc, expr});
  if (r.status != 0) return "python3 failed: " + r.err;
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

std::vector<std::string> faultLibEnv(std::vector<std::string> vars) {
  // These go last so that they win over entries of the same name in vars, since Child applies them
  // in order.
  vars.push_back(std::string("LD_PRELOAD=") + WRENMILL_FAULT_LIB);
  // A sanitized binary wants its runtime first; the fault library only
  // forwards to the C library, so the order does not matter here.
  vars.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return vars;
}

Run runWrenmill(const std::vector<std::string>& args, const std::string& cwd,
                const std::vector<std::string>& env) {
  return runProgram(WRENMILL_BIN, args, cwd, env);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\nb\n" gives two lines and an empty text none.
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

Db::Db(const std::string& path, bool readOnly) {
  int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
    ADD_FAILURE() << "open " << path << ": " << sqlite3_errmsg(db_);
}

Db::~Db() { sqlite3_close(db_); }

std::vector<std::vector<std::string>> queryRows(sqlite3* db_, const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  sqlite3_stmt* s = nullptr;
  // Only the first statement in sql is compiled and run.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    return out;
  }
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      const unsigned char* t = sqlite3_column_text(s, c);
      row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    out.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
  sqlite3_finalize(s);
  return out;
}

long long Db::scalar(const std::string& sql) const {
  auto r = rows(sql);
  if (r.empty() || r[0].empty()) {
    ADD_FAILURE() << "no value from " << sql;
    return -1;
  }
  return std::stoll(r[0][0]);
}

}  // namespace wrenmill::test
