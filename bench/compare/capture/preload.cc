// libwrenmill_capture.so: preloaded by wrenmill-capture into the program it
// runs, it records the program's use of the system's shared SQLite library
// into one replay file per connection (docs/reference.md#capture).
//
// It defines the SQLite entry points the program calls; each forwards to
// the real function of the system library, reached by its soname with
// dlopen and dlsym (a library the program's module loaded with local
// symbols is not found by RTLD_NEXT alone). It never links SQLite itself:
// two copies of the engine in one process break each other's POSIX locks.
// Calls the library makes itself (the starting copy's connections, exec's
// loop) and calls SQLite makes through its own exported entry points run
// with a thread-local flag set, and pass straight through.
//
// Nothing here writes to the program's standard streams or keeps a file
// descriptor open: records go into a buffer per connection, appended to its
// file (opened, written, closed) when the buffer fills, when the connection
// closes and when the process exits. An interposed function never throws:
// if recording fails (memory), capture stops and the calls pass through.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "replay_text.h"

// What this library needs of SQLite's interface, declared here rather than
// taken from a header so that no build of the engine is involved.
extern "C" {
struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_backup;
typedef long long sqlite3_int64;
typedef unsigned long long sqlite3_uint64;
typedef int (*sqlite3_callback)(void*, int, char**, char**);
}

namespace {

constexpr int kOk = 0;
constexpr int kError = 1;
constexpr int kBusy = 5;
constexpr int kLocked = 6;
constexpr int kNoMem = 7;
constexpr int kRow = 100;
constexpr int kDone = 101;
constexpr int kOpenReadOnly = 0x1;
constexpr int kOpenReadWrite = 0x2;
constexpr int kOpenCreate = 0x4;
constexpr int kOpenUri = 0x40;
constexpr int kUtf8 = 1;
constexpr int kNullType = 5;

// The real functions, resolved once.
struct Real {
  int (*open)(const char*, sqlite3**);
  int (*open_v2)(const char*, sqlite3**, int, const char*);
  int (*open16)(const void*, sqlite3**);
  int (*prepare)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
  int (*prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
  int (*prepare_v3)(sqlite3*, const char*, int, unsigned, sqlite3_stmt**, const char**);
  int (*bind_int)(sqlite3_stmt*, int, int);
  int (*bind_int64)(sqlite3_stmt*, int, sqlite3_int64);
  int (*bind_double)(sqlite3_stmt*, int, double);
  int (*bind_text)(sqlite3_stmt*, int, const char*, int, void (*)(void*));
  int (*bind_text64)(sqlite3_stmt*, int, const char*, sqlite3_uint64, void (*)(void*),
                     unsigned char);
  int (*bind_blob)(sqlite3_stmt*, int, const void*, int, void (*)(void*));
  int (*bind_blob64)(sqlite3_stmt*, int, const void*, sqlite3_uint64, void (*)(void*));
  int (*bind_null)(sqlite3_stmt*, int);
  int (*bind_zeroblob)(sqlite3_stmt*, int, int);
  int (*bind_zeroblob64)(sqlite3_stmt*, int, sqlite3_uint64);
  int (*bind_parameter_count)(sqlite3_stmt*);
  int (*step)(sqlite3_stmt*);
  int (*reset)(sqlite3_stmt*);
  int (*clear_bindings)(sqlite3_stmt*);
  int (*finalize)(sqlite3_stmt*);
  int (*close)(sqlite3*);
  int (*close_v2)(sqlite3*);
  int (*get_autocommit)(sqlite3*);
  const char* (*db_filename)(sqlite3*, const char*);
  const char* (*errmsg)(sqlite3*);
  int (*column_count)(sqlite3_stmt*);
  const char* (*column_name)(sqlite3_stmt*, int);
  const unsigned char* (*column_text)(sqlite3_stmt*, int);
  int (*column_type)(sqlite3_stmt*, int);
  int (*exec)(sqlite3*, const char*, sqlite3_callback, void*, char**);
  void* (*malloc64)(sqlite3_uint64);
  void (*free)(void*);
  sqlite3_backup* (*backup_init)(sqlite3*, const char*, sqlite3*, const char*);
  int (*backup_step)(sqlite3_backup*, int);
  int (*backup_finish)(sqlite3_backup*);
};

Real real{};
bool real_ok = false;  // every function above was found

// Set while this library (or SQLite, calling its own exported entry points
// from inside a real function) is inside a real call: such calls are not
// the program's and pass through unrecorded.
thread_local bool inside = false;

struct Inside {
  bool was = inside;
  Inside() { inside = true; }
  ~Inside() { inside = was; }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
};

struct Value {
  char type = 'n';  // n null, i integer, r real, t text, b blob, z zero-filled blob, w UTF-16 text
  std::int64_t i = 0;
  double r = 0;
  std::string bytes;
};

struct Conn;

struct Stmt {
  std::uint64_t id = 0;
  Conn* conn = nullptr;
  std::vector<Value> binds;
  bool running = false;  // stepped since its last completion or reset
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t engine_ns = 0;  // time inside sqlite3_step for this execution
  std::uint64_t rows = 0;
  int rc = 0;
};

struct Conn {
  sqlite3* db = nullptr;
  std::string path;  // its replay file
  std::string buf;
  std::uint64_t next_stmt = 1;
  std::uint64_t prepared = 0;
  std::uint64_t executions = 0;
};

struct State {
  bool active = false;  // capture directory and clock base known
  std::string dir;
  std::string key;  // redaction key; empty without --redact
  std::int64_t t0 = 0;
  long pid = 0;
  std::uint64_t next_conn = 1;
  std::mutex mu;
  std::unordered_map<sqlite3*, Conn*> conns;
  std::unordered_map<sqlite3_stmt*, Stmt*> stmts;
  std::unordered_map<std::string, std::string> copies;  // database file -> its copy's name
};

State* state = nullptr;  // never freed: it must outlive every call, exit included
std::once_flag init_once;

constexpr std::size_t kFlushBytes = 64 * 1024;

std::int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

template <class F>
void resolve(void* lib, F& f, const char* name, bool& ok) {
  void* p = lib ? dlsym(lib, name) : nullptr;
  if (!p) p = dlsym(RTLD_NEXT, name);
  if (!p) ok = false;
  f = reinterpret_cast<F>(p);
}

void after_fork_child();
void lock_for_fork() {
  if (state) state->mu.lock();
}
void unlock_after_fork() {
  if (state) state->mu.unlock();
}

void init() {
  void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!lib) lib = dlopen("libsqlite3.so.0", RTLD_NOW);
  bool ok = true;
  resolve(lib, real.open, "sqlite3_open", ok);
  resolve(lib, real.open_v2, "sqlite3_open_v2", ok);
  resolve(lib, real.open16, "sqlite3_open16", ok);
  resolve(lib, real.prepare, "sqlite3_prepare", ok);
  resolve(lib, real.prepare_v2, "sqlite3_prepare_v2", ok);
  resolve(lib, real.prepare_v3, "sqlite3_prepare_v3", ok);
  resolve(lib, real.bind_int, "sqlite3_bind_int", ok);
  resolve(lib, real.bind_int64, "sqlite3_bind_int64", ok);
  resolve(lib, real.bind_double, "sqlite3_bind_double", ok);
  resolve(lib, real.bind_text, "sqlite3_bind_text", ok);
  resolve(lib, real.bind_text64, "sqlite3_bind_text64", ok);
  resolve(lib, real.bind_blob, "sqlite3_bind_blob", ok);
  resolve(lib, real.bind_blob64, "sqlite3_bind_blob64", ok);
  resolve(lib, real.bind_null, "sqlite3_bind_null", ok);
  resolve(lib, real.bind_zeroblob, "sqlite3_bind_zeroblob", ok);
  resolve(lib, real.bind_zeroblob64, "sqlite3_bind_zeroblob64", ok);
  resolve(lib, real.bind_parameter_count, "sqlite3_bind_parameter_count", ok);
  resolve(lib, real.step, "sqlite3_step", ok);
  resolve(lib, real.reset, "sqlite3_reset", ok);
  resolve(lib, real.clear_bindings, "sqlite3_clear_bindings", ok);
  resolve(lib, real.finalize, "sqlite3_finalize", ok);
  resolve(lib, real.close, "sqlite3_close", ok);
  resolve(lib, real.close_v2, "sqlite3_close_v2", ok);
  resolve(lib, real.get_autocommit, "sqlite3_get_autocommit", ok);
  resolve(lib, real.db_filename, "sqlite3_db_filename", ok);
  resolve(lib, real.errmsg, "sqlite3_errmsg", ok);
  resolve(lib, real.column_count, "sqlite3_column_count", ok);
  resolve(lib, real.column_name, "sqlite3_column_name", ok);
  resolve(lib, real.column_text, "sqlite3_column_text", ok);
  resolve(lib, real.column_type, "sqlite3_column_type", ok);
  resolve(lib, real.exec, "sqlite3_exec", ok);
  resolve(lib, real.malloc64, "sqlite3_malloc64", ok);
  resolve(lib, real.free, "sqlite3_free", ok);
  resolve(lib, real.backup_init, "sqlite3_backup_init", ok);
  resolve(lib, real.backup_step, "sqlite3_backup_step", ok);
  resolve(lib, real.backup_finish, "sqlite3_backup_finish", ok);
  real_ok = ok;
  const char* dir = std::getenv("WRENMILL_CAPTURE_DIR");
  const char* t0 = std::getenv("WRENMILL_CAPTURE_T0");
  if (!ok || !dir || !*dir || !t0) return;
  try {
    auto* s = new State;
    s->dir = dir;
    std::from_chars(t0, t0 + std::strlen(t0), s->t0);
    if (const char* key = std::getenv("WRENMILL_CAPTURE_KEY")) s->key = key;
    s->pid = static_cast<long>(getpid());
    s->active = true;
    state = s;
    pthread_atfork(lock_for_fork, unlock_after_fork, after_fork_child);
  } catch (...) {
    state = nullptr;
  }
}

// True when the call is the program's and capture is on; resolves the real
// functions on the first call either way.
bool recording() {
  std::call_once(init_once, init);
  return !inside && state && state->active;
}

// After fork the child has the parent's connections in memory: their
// records are the parent's to write. The child starts afresh under its own
// pid; a connection it inherited (which SQLite forbids using across fork)
// is no longer recorded.
void after_fork_child() {
  if (!state) return;
  state->mu.unlock();
  state->pid = static_cast<long>(getpid());
  state->conns.clear();
  state->stmts.clear();
  state->copies.clear();
  state->next_conn = 1;
}

void stop_capture() noexcept {
  if (state) state->active = false;
}

std::int64_t offset(std::int64_t t) { return t - state->t0; }

void append_int(std::string& out, std::int64_t v) {
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  out.append(b, r.ptr);
}

void append_uint(std::string& out, std::uint64_t v) {
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  out.append(b, r.ptr);
}

void flush(Conn& c) {
  if (c.buf.empty()) return;
  int fd = open(c.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const char* p = c.buf.data();
    std::size_t left = c.buf.size();
    while (left > 0) {
      ssize_t n = write(fd, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    close(fd);
  }
  c.buf.clear();
}

void maybe_flush(Conn& c) {
  if (c.buf.size() >= kFlushBytes) flush(c);
}

void append_value(std::string& out, const Value& v) {
  out.push_back(v.type);
  if (v.type == 'n') return;
  out.push_back(':');
  switch (v.type) {
    case 'i':
      append_int(out, v.i);
      break;
    case 'r': {
      char b[40];
      int n = std::snprintf(b, sizeof b, "%.17g", v.r);
      out.append(b, static_cast<std::size_t>(n));
      break;
    }
    case 'z':
      append_int(out, v.i);
      break;
    case 't':
      if (!state->key.empty()) {
        capture::append_escaped(out, capture::redact(state->key, 't', v.bytes));
      } else {
        capture::append_escaped(out, v.bytes);
      }
      break;
    case 'b':
    case 'w':
      if (!state->key.empty()) {
        auto r = capture::redact(state->key, v.type, v.bytes);
        capture::append_hex(out, r.data(), r.size());
      } else {
        capture::append_hex(out, v.bytes.data(), v.bytes.size());
      }
      break;
  }
}

// Writes the execution of `s` that just ended. Called with the lock held.
void emit_exec(Stmt& s) {
  Conn& c = *s.conn;
  int autocommit;
  {
    Inside in;
    autocommit = real.get_autocommit(c.db);
  }
  // The fixed fields formatted on the stack and appended at once: the
  // most frequent record, kept cheap (docs/capture.md).
  char line[5 + 9 * 21];
  char* p = line;
  char* const end = line + sizeof line;
  auto field = [&](auto v) {
    p = std::to_chars(p, end - 1, v).ptr;  // room left for the blank
    *p++ = ' ';
  };
  std::memcpy(p, "exec ", 5);
  p += 5;
  field(s.id);
  field(offset(s.start));
  field(s.end - s.start);
  field(s.engine_ns);
  field(s.rows);
  field(s.rc);
  field(autocommit);
  p = std::to_chars(p, end, s.binds.size()).ptr;
  std::string& o = c.buf;
  o.append(line, p);
  for (const Value& v : s.binds) {
    o.push_back(' ');
    append_value(o, v);
  }
  o.push_back('\n');
  ++c.executions;
  s.running = false;
  maybe_flush(c);
}

void write_end(Conn& c) {
  c.buf += "end ";
  append_uint(c.buf, c.prepared);
  c.buf.push_back(' ');
  append_uint(c.buf, c.executions);
  c.buf.push_back('\n');
  flush(c);
}

// A consistent copy of the database file `file` into the capture directory,
// through a second, read-only connection and the backup interface, made
// before the program's first statement. Returns the copy line's status
// and name.
std::string copy_database(const std::string& file, const char* vfs, const std::string& name) {
  Inside in;
  std::string dest = state->dir + "/" + name;
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  std::string result;
  int rc = real.open_v2(file.c_str(), &src, kOpenReadOnly, vfs);
  if (rc == kOk) rc = real.open_v2(dest.c_str(), &dst, kOpenReadWrite | kOpenCreate, nullptr);
  if (rc == kOk) {
    sqlite3_backup* b = real.backup_init(dst, "main", src, "main");
    if (!b) {
      rc = kError;
    } else {
      for (int tries = 0;; ++tries) {
        rc = real.backup_step(b, -1);
        if ((rc != kBusy && rc != kLocked) || tries >= 500) break;
        usleep(10000);
      }
      int frc = real.backup_finish(b);
      if (rc == kDone) rc = frc;
    }
  }
  if (rc == kOk || rc == kDone) {
    result = "ok ";
    capture::append_escaped(result, name);
  } else {
    result = "failed - ";
    sqlite3* why = dst && rc != kOk ? dst : src;
    capture::append_escaped(result, why ? real.errmsg(why) : "out of memory");
  }
  if (src) real.close(src);
  if (dst) real.close(dst);
  if (result.starts_with("failed")) unlink(dest.c_str());
  return result;
}

// Starts recording the connection `db` the program has just opened.
void record_open(sqlite3* db, int rc, int flags, const char* vfs, std::int64_t t) {
  if (!db) return;
  try {
    std::unique_lock lock(state->mu);
    auto* c = new Conn;
    c->db = db;
    std::uint64_t n = state->next_conn++;
    std::string stem = std::to_string(state->pid) + "-" + std::to_string(n);
    c->path = state->dir + "/" + stem + ".replay";
    std::string file;
    {
      Inside in;
      const char* f = real.db_filename(db, "main");
      if (f) file = f;
    }
    std::string& o = c->buf;
    o += "wrenmill-replay 1\nprocess ";
    append_int(o, state->pid);
    o += " parent ";
    append_int(o, static_cast<long>(getppid()));
    o += "\nopen ";
    append_int(o, offset(t));
    o.push_back(' ');
    append_int(o, rc);
    o.push_back(' ');
    append_int(o, flags);
    o.push_back(' ');
    capture::append_escaped(o, vfs ? vfs : "-");
    o.push_back(' ');
    if (file.empty()) {
      o += "-\ncopy memory -\n";
    } else {
      capture::append_escaped(o, file);
      o += "\ncopy ";
      auto known = state->copies.find(file);
      if (known != state->copies.end()) {
        o += "shared ";
        capture::append_escaped(o, known->second);
      } else if (rc != kOk) {
        o += "failed - the program's open failed";
      } else {
        // The copy is made without the lock, so that the program's other
        // threads go on meanwhile; the file is claimed first, so that a
        // connection opened meanwhile shares the copy.
        std::string name = stem + ".db";
        state->copies.emplace(file, name);
        lock.unlock();
        std::string line = copy_database(file, vfs, name);
        lock.lock();
        if (!line.starts_with("ok")) state->copies.erase(file);
        o += line;
      }
      o.push_back('\n');
    }
    // A failed open still returns a handle the program must close: its
    // file says the open failed (RC), and it is recorded until closed.
    flush(*c);
    state->conns[db] = c;
  } catch (...) {
    stop_capture();
  }
}

Stmt* find_stmt(sqlite3_stmt* st) {
  auto it = state->stmts.find(st);
  return it == state->stmts.end() ? nullptr : it->second;
}

void record_prepare(sqlite3* db, const char* sql, const char* tail, int nbyte, int rc,
                    sqlite3_stmt* st, std::int64_t t) {
  try {
    std::lock_guard lock(state->mu);
    auto it = state->conns.find(db);
    if (it == state->conns.end()) return;
    Conn& c = *it->second;
    std::size_t len;
    if (tail && tail >= sql) {
      len = static_cast<std::size_t>(tail - sql);
    } else if (nbyte >= 0) {
      len = strnlen(sql, static_cast<std::size_t>(nbyte));
    } else {
      len = std::strlen(sql);
    }
    if (rc == kOk && !st) return;  // only blanks or comments: nothing to run
    std::string& o = c.buf;
    o += "prepare ";
    if (st) {
      auto* s = new Stmt;
      s->id = c.next_stmt++;
      s->conn = &c;
      {
        Inside in;
        s->binds.resize(static_cast<std::size_t>(real.bind_parameter_count(st)));
      }
      state->stmts[st] = s;
      append_uint(o, s->id);
      ++c.prepared;
    } else {
      o.push_back('-');
    }
    o.push_back(' ');
    append_int(o, offset(t));
    o.push_back(' ');
    append_int(o, rc);
    o.push_back(' ');
    capture::append_escaped(o, std::string_view(sql, len));
    o.push_back('\n');
    maybe_flush(c);
  } catch (...) {
    stop_capture();
  }
}

template <class F>
void record_bind(sqlite3_stmt* st, int pos, F set) {
  try {
    std::lock_guard lock(state->mu);
    Stmt* s = find_stmt(st);
    if (!s || pos < 1) return;
    if (static_cast<std::size_t>(pos) > s->binds.size()) {
      s->binds.resize(static_cast<std::size_t>(pos));
    }
    Value& v = s->binds[static_cast<std::size_t>(pos) - 1];
    v.bytes.clear();
    set(v);
  } catch (...) {
    stop_capture();
  }
}

// Ends an execution left unfinished (rows not all read) when the program
// resets or finalizes its statement.
void end_running(Stmt& s) {
  if (s.running) emit_exec(s);
}

void forget_conn(sqlite3* db, int rc, std::int64_t t) {
  try {
    std::lock_guard lock(state->mu);
    auto it = state->conns.find(db);
    if (it == state->conns.end()) return;
    Conn* c = it->second;
    for (auto s = state->stmts.begin(); s != state->stmts.end();) {
      if (s->second->conn == c) {
        end_running(*s->second);
        delete s->second;
        s = state->stmts.erase(s);
      } else {
        ++s;
      }
    }
    c->buf += "close ";
    append_int(c->buf, offset(t));
    c->buf.push_back(' ');
    append_int(c->buf, rc);
    c->buf.push_back('\n');
    write_end(*c);
    state->conns.erase(it);
    delete c;
  } catch (...) {
    stop_capture();
  }
}

// At exit, connections the program left open: their executions in flight
// and an `exit` line in place of `close`.
__attribute__((destructor)) void finish_at_exit() {
  if (!state || !state->active) return;
  try {
    // Another thread may be inside a call as the process exits: wait for
    // it a little, never for ever.
    std::unique_lock lock(state->mu, std::defer_lock);
    for (int i = 0; i < 200 && !lock.try_lock(); ++i) usleep(1000);
    if (!lock.owns_lock()) return;
    for (auto& [st, s] : state->stmts) end_running(*s);
    std::int64_t t = now_ns();
    for (auto& [db, c] : state->conns) {
      c->buf += "exit ";
      append_int(c->buf, offset(t));
      c->buf.push_back('\n');
      write_end(*c);
    }
    state->active = false;
  } catch (...) {
  }
}

int open_common(const char* name, sqlite3** db, int flags, const char* vfs, bool v2) {
  if (!recording()) {
    if (v2 ? !real.open_v2 : !real.open) return kError;
    return v2 ? real.open_v2(name, db, flags, vfs) : real.open(name, db);
  }
  std::int64_t t = now_ns();
  int rc;
  {
    Inside in;
    rc = v2 ? real.open_v2(name, db, flags, vfs) : real.open(name, db);
  }
  if (db) record_open(*db, rc, v2 ? flags : (kOpenReadWrite | kOpenCreate), vfs, t);
  return rc;
}

template <class F>
int prepare_common(sqlite3* db, const char* sql, int nbyte, sqlite3_stmt** out, const char** tail,
                   F call) {
  if (!recording()) return call(tail);
  std::int64_t t = now_ns();
  const char* my_tail = nullptr;
  int rc;
  {
    Inside in;
    rc = call(&my_tail);
  }
  if (tail) *tail = my_tail;
  if (sql) record_prepare(db, sql, my_tail, nbyte, rc, out ? *out : nullptr, t);
  return rc;
}

// A bind of bytes: copied before the real call (`call`), since the value's
// destructor may free them at once, then recorded as `type` ('n' for a null
// pointer) when the bind succeeded. A copy that cannot be made stops the
// capture; the program's bind goes on.
template <class Call>
int bind_bytes(sqlite3_stmt* st, int i, const void* v, std::size_t n, char type, Call call) {
  std::string copy;
  bool have = false;
  try {
    if (v && n > 0) copy.assign(static_cast<const char*>(v), n);
    have = true;
  } catch (...) {
    stop_capture();
  }
  int rc;
  {
    Inside in;
    rc = call();
  }
  if (rc == kOk && have) {
    record_bind(st, i, [&](Value& x) {
      x.type = v ? type : 'n';
      x.bytes = std::move(copy);
    });
  }
  return rc;
}
}  // namespace

extern "C" {

int sqlite3_open(const char* name, sqlite3** db) noexcept {
  return open_common(name, db, 0, nullptr, false);
}

int sqlite3_open_v2(const char* name, sqlite3** db, int flags, const char* vfs) noexcept {
  return open_common(name, db, flags, vfs, true);
}

// UTF-16 names are not recorded: the connection runs as without capture
// and its file says so.
int sqlite3_open16(const void* name, sqlite3** db) noexcept {
  bool rec = recording();
  if (!real.open16) return kError;
  int rc;
  {
    Inside in;
    rc = real.open16(name, db);
  }
  if (rec && db && *db) {
    try {
      std::lock_guard lock(state->mu);
      Conn c;
      c.path = state->dir + "/" + std::to_string(state->pid) + "-" +
               std::to_string(state->next_conn++) + ".replay";
      c.buf = "wrenmill-replay 1\nunsupported sqlite3_open16\n";
      flush(c);
    } catch (...) {
      stop_capture();
    }
  }
  return rc;
}

int sqlite3_prepare(sqlite3* db, const char* sql, int n, sqlite3_stmt** st,
                    const char** tail) noexcept {
  std::call_once(init_once, init);
  return prepare_common(db, sql, n, st, tail,
                        [&](const char** t) { return real.prepare(db, sql, n, st, t); });
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int n, sqlite3_stmt** st,
                       const char** tail) noexcept {
  std::call_once(init_once, init);
  return prepare_common(db, sql, n, st, tail,
                        [&](const char** t) { return real.prepare_v2(db, sql, n, st, t); });
}

int sqlite3_prepare_v3(sqlite3* db, const char* sql, int n, unsigned flags, sqlite3_stmt** st,
                       const char** tail) noexcept {
  std::call_once(init_once, init);
  return prepare_common(db, sql, n, st, tail,
                        [&](const char** t) { return real.prepare_v3(db, sql, n, flags, st, t); });
}

int sqlite3_bind_int(sqlite3_stmt* st, int i, int v) noexcept {
  if (!recording()) return real.bind_int(st, i, v);
  int rc;
  {
    Inside in;
    rc = real.bind_int(st, i, v);
  }
  if (rc == kOk) record_bind(st, i, [&](Value& x) { x.type = 'i', x.i = v; });
  return rc;
}

int sqlite3_bind_int64(sqlite3_stmt* st, int i, sqlite3_int64 v) noexcept {
  if (!recording()) return real.bind_int64(st, i, v);
  int rc;
  {
    Inside in;
    rc = real.bind_int64(st, i, v);
  }
  if (rc == kOk) record_bind(st, i, [&](Value& x) { x.type = 'i', x.i = v; });
  return rc;
}

int sqlite3_bind_double(sqlite3_stmt* st, int i, double v) noexcept {
  if (!recording()) return real.bind_double(st, i, v);
  int rc;
  {
    Inside in;
    rc = real.bind_double(st, i, v);
  }
  if (rc == kOk) record_bind(st, i, [&](Value& x) { x.type = 'r', x.r = v; });
  return rc;
}

int sqlite3_bind_text(sqlite3_stmt* st, int i, const char* v, int n, void (*d)(void*)) noexcept {
  if (!recording()) return real.bind_text(st, i, v, n, d);
  const std::size_t len = !v ? 0 : n < 0 ? std::strlen(v) : static_cast<std::size_t>(n);
  return bind_bytes(st, i, v, len, 't', [&] { return real.bind_text(st, i, v, n, d); });
}

int sqlite3_bind_text64(sqlite3_stmt* st, int i, const char* v, sqlite3_uint64 n, void (*d)(void*),
                        unsigned char enc) noexcept {
  if (!recording()) return real.bind_text64(st, i, v, n, d, enc);
  return bind_bytes(st, i, v, static_cast<std::size_t>(n), enc == kUtf8 ? 't' : 'w',
                    [&] { return real.bind_text64(st, i, v, n, d, enc); });
}

int sqlite3_bind_blob(sqlite3_stmt* st, int i, const void* v, int n, void (*d)(void*)) noexcept {
  if (!recording()) return real.bind_blob(st, i, v, n, d);
  return bind_bytes(st, i, v, n > 0 ? static_cast<std::size_t>(n) : 0, 'b',
                    [&] { return real.bind_blob(st, i, v, n, d); });
}

int sqlite3_bind_blob64(sqlite3_stmt* st, int i, const void* v, sqlite3_uint64 n,
                        void (*d)(void*)) noexcept {
  if (!recording()) return real.bind_blob64(st, i, v, n, d);
  return bind_bytes(st, i, v, static_cast<std::size_t>(n), 'b',
                    [&] { return real.bind_blob64(st, i, v, n, d); });
}

int sqlite3_bind_null(sqlite3_stmt* st, int i) noexcept {
  if (!recording()) return real.bind_null(st, i);
  int rc;
  {
    Inside in;
    rc = real.bind_null(st, i);
  }
  if (rc == kOk) record_bind(st, i, [&](Value& x) { x.type = 'n'; });
  return rc;
}

int sqlite3_bind_zeroblob(sqlite3_stmt* st, int i, int n) noexcept {
  if (!recording()) return real.bind_zeroblob(st, i, n);
  int rc;
  {
    Inside in;
    rc = real.bind_zeroblob(st, i, n);
  }
  if (rc == kOk) record_bind(st, i, [&](Value& x) { x.type = 'z', x.i = n < 0 ? 0 : n; });
  return rc;
}

int sqlite3_bind_zeroblob64(sqlite3_stmt* st, int i, sqlite3_uint64 n) noexcept {
  if (!recording()) return real.bind_zeroblob64(st, i, n);
  int rc;
  {
    Inside in;
    rc = real.bind_zeroblob64(st, i, n);
  }
  if (rc == kOk) {
    record_bind(st, i, [&](Value& x) { x.type = 'z', x.i = static_cast<std::int64_t>(n); });
  }
  return rc;
}

int sqlite3_step(sqlite3_stmt* st) noexcept {
  if (!recording()) return real.step(st);
  // One lock per step, after it: the execution's start is this step's
  // start when it is the first since the statement last ended.
  std::int64_t t = now_ns();
  int rc;
  {
    Inside in;
    rc = real.step(st);
  }
  std::int64_t t2 = now_ns();
  try {
    std::lock_guard lock(state->mu);
    Stmt* s = state->active ? find_stmt(st) : nullptr;
    if (!s) return rc;
    if (!s->running) {
      s->running = true;
      s->start = t;
      s->rows = 0;
      s->engine_ns = 0;
    }
    s->engine_ns += t2 - t;
    s->end = t2;
    s->rc = rc;
    if (rc == kRow) {
      ++s->rows;
    } else {
      emit_exec(*s);
    }
  } catch (...) {
    stop_capture();
  }
  return rc;
}

int sqlite3_reset(sqlite3_stmt* st) noexcept {
  if (!recording()) return real.reset(st);
  int rc;
  {
    Inside in;
    rc = real.reset(st);
  }
  try {
    std::lock_guard lock(state->mu);
    if (Stmt* s = find_stmt(st)) end_running(*s);
  } catch (...) {
    stop_capture();
  }
  return rc;
}

int sqlite3_clear_bindings(sqlite3_stmt* st) noexcept {
  if (!recording()) return real.clear_bindings(st);
  int rc;
  {
    Inside in;
    rc = real.clear_bindings(st);
  }
  try {
    std::lock_guard lock(state->mu);
    if (Stmt* s = find_stmt(st)) {
      for (Value& v : s->binds) v = Value{};
    }
  } catch (...) {
    stop_capture();
  }
  return rc;
}

int sqlite3_finalize(sqlite3_stmt* st) noexcept {
  if (!recording()) return real.finalize(st);
  try {
    std::lock_guard lock(state->mu);
    auto it = state->stmts.find(st);
    if (it != state->stmts.end()) {
      end_running(*it->second);
      delete it->second;
      state->stmts.erase(it);
    }
  } catch (...) {
    stop_capture();
  }
  Inside in;
  return real.finalize(st);
}

int sqlite3_close(sqlite3* db) noexcept {
  if (!recording()) return real.close(db);
  int rc;
  {
    Inside in;
    rc = real.close(db);
  }
  // sqlite3_close refuses (SQLITE_BUSY) while statements are unfinalized:
  // the connection stays open and is still recorded.
  if (rc == kOk && db) forget_conn(db, rc, now_ns());
  return rc;
}

int sqlite3_close_v2(sqlite3* db) noexcept {
  if (!recording()) return real.close_v2(db);
  int rc;
  {
    Inside in;
    rc = real.close_v2(db);
  }
  if (rc == kOk && db) forget_conn(db, rc, now_ns());
  return rc;
}

// sqlite3_exec's own loop over the real functions, so that each statement it
// runs is prepared, stepped and finalized through the entry points above and
// recorded like any other. It follows the engine's exec: statements in
// order until one fails or the callback asks to stop; column names and
// texts to the callback; the error message in memory from sqlite3_malloc.
int sqlite3_exec(sqlite3* db, const char* sql, sqlite3_callback cb, void* arg,
                 char** errmsg) noexcept {
  if (!recording()) return real.exec(db, sql, cb, arg, errmsg);
  {
    std::lock_guard lock(state->mu);
    if (!state->conns.contains(db)) {
      Inside in;
      return real.exec(db, sql, cb, arg, errmsg);
    }
  }
  if (!sql) sql = "";
  if (errmsg) *errmsg = nullptr;
  int rc = kOk;
  const char* z = sql;
  std::vector<char*> cols;
  while (rc == kOk && *z) {
    sqlite3_stmt* st = nullptr;
    const char* left = nullptr;
    rc = sqlite3_prepare_v2(db, z, -1, &st, &left);
    if (rc != kOk) break;
    if (!st) {
      z = left;
      continue;
    }
    bool names_given = false;
    int n;
    {
      Inside in;
      n = real.column_count(st);
    }
    for (;;) {
      rc = sqlite3_step(st);
      bool empty_callback = false;
      if (cb && rc == kDone && !names_given && n > 0) {
        // PRAGMA empty_result_callbacks: the engine calls back once for a
        // statement with no rows. Its value is read only on this path.
        Inside in;
        sqlite3_stmt* p = nullptr;
        if (real.prepare_v2(db, "PRAGMA empty_result_callbacks", -1, &p, nullptr) == kOk && p) {
          if (real.step(p) == kRow)
            empty_callback = real.column_type(p, 0) != kNullType && real.column_text(p, 0) &&
                             real.column_text(p, 0)[0] == '1';
          real.finalize(p);
        }
      }
      if (cb && (rc == kRow || empty_callback)) {
        bool stop = false;
        try {
          cols.assign(static_cast<std::size_t>(2 * n + 1), nullptr);
          Inside in;
          for (int i = 0; i < n; ++i) cols[i] = const_cast<char*>(real.column_name(st, i));
          if (rc == kRow) {
            for (int i = 0; i < n; ++i) {
              cols[n + i] =
                  reinterpret_cast<char*>(const_cast<unsigned char*>(real.column_text(st, i)));
            }
          }
          names_given = true;
          stop = cb(arg, n, rc == kRow ? cols.data() + n : nullptr, cols.data()) != 0;
        } catch (...) {
          stop = true;
        }
        if (stop) {
          sqlite3_finalize(st);
          // The engine's own exec leaves SQLITE_ABORT and "query aborted"
          // on the connection: a one-row exec whose callback stops does
          // exactly that.
          Inside in;
          return real.exec(
              db, "SELECT 0", [](void*, int, char**, char**) { return 1; }, nullptr, errmsg);
        }
      }
      if (rc != kRow) {
        rc = sqlite3_finalize(st);
        z = left;
        while (std::isspace(static_cast<unsigned char>(*z))) ++z;
        break;
      }
    }
  }
  if (rc != kOk && errmsg) {
    Inside in;
    const char* m = real.errmsg(db);
    std::size_t len = std::strlen(m) + 1;
    *errmsg = static_cast<char*>(real.malloc64(len));
    if (*errmsg) {
      std::memcpy(*errmsg, m, len);
    } else {
      rc = kNoMem;
    }
  }
  return rc;
}

}  // extern "C"
