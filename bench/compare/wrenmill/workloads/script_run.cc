/*
 * Runs an init script once, then `n` units drawn by weight from a set of scripts on one SQLite
 * connection, timing each statement and each whole unit. The `ScriptRun` constructor prepares the
 * SQL and sizes the sample buffers by making the same draws that `run()` makes later. `run()`
 * executes the units, then gathers the engine's counters and sorts each statement's samples. The
 * result and statement reports read what it leaves behind, so they come after it. Errors in a
 * script or from the engine end the process through `fatal()`.
 */
#include "workloads/script_run.h"

#include <time.h>

#include <algorithm>
#include <chrono>

#include "base/instr_count.h"
#include "base/json_writer.h"
#include "base/output.h"
#include "base/text.h"
#include "script/script_bind.h"

namespace wrenmill {
namespace {

using Clock = std::chrono::steady_clock;

int64_t sinceNs(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

// The engine's message for a statement of a script: "orders.sql:12: ...".
std::string engineFault(const Script& s, const ScriptCommand& c, sqlite3* db) {
  return s.where(c.line) + ": " + sqlite3_errmsg(db);
}

// A \set or \sleep of a unit; false with `fault` set.
[[gnu::always_inline]] inline bool runMeta(const ScriptCommand& c, ScriptEval& e,
                                           FaultInfo& fault) {
  if (c.kind == ScriptCommand::Kind::kSet) {
    // random(lo, hi) of two literals (`:n` is one): the draw alone, as
    // the interpreter would make it, without its stack.
    const std::vector<Instr>& code = c.expr.code;
    if (code.size() == 4 && code[2].op == Op::kRandom && code[0].op == Op::kInt &&
        code[1].op == Op::kInt && code[0].i <= code[1].i) {
      // Only bounds in order come here: random(1, 6) draws directly, while random(6, 1) fails the
      // test above and goes through `assign()`.
      e.vars()[size_t(c.slot)] = Value::ofInt(e.random().uniform(code[0].i, code[1].i));
      return true;
    }
    return e.assign(c.expr, c.slot, fault);
  }
  int64_t us = 0;
  if (!sleepMicros(c, e, us, fault)) return false;
  // Splits microseconds into seconds and nanoseconds: 1,500,000 us becomes 1 s and 500,000,000 ns.
  timespec ts{time_t(us / 1000000), long(us % 1000000) * 1000};
  // A signal handler cuts `nanosleep` short even when installed with SA_RESTART, as the progress
  // line's is. The time left is written back to `ts`, so each further turn sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
  return true;
}

// The stream the units' script draws come from, apart from the \set
// draws' streams.
uint64_t pickSeed(uint64_t keySeed) { return mix64(keySeed ^ 0x7069636b73637269ULL); }

}  // namespace

// Executes the commands in order, discarding any rows, and counts the SQL statements that
// completed. The elapsed time covers the whole script, including preparation, \set and \sleep.
InitResult runInit(sqlite3* db, const Script& init, const VarTable& vars, int64_t n,
                   uint64_t keySeed) {
  ScriptEval eval(vars.size(), evalDepth(std::span(&init, 1)), n, 0, keySeed);
  InitResult r;
  const Clock::time_point start = Clock::now();
  for (const ScriptCommand& c : init.commands) {
    FaultInfo fault;
    if (c.kind != ScriptCommand::Kind::kSql) {
      if (!runMeta(c, eval, fault)) fatal(faultLine(init, c, fault, vars));
      continue;
    }
    sqlite3_stmt* s = nullptr;
    // Prepared only when its turn comes, because a statement may name a table that an earlier one
    // in the same script creates.
    if (sqlite3_prepare_v2(db, c.sql.c_str(), int(c.sql.size()), &s, nullptr) != SQLITE_OK)
      fatal(engineFault(init, c, db));
    if (s == nullptr) continue;  // a comment alone
    auto slots = parameterSlots(s, vars, init.where(c.line));
    if (!slots) {
      sqlite3_finalize(s);
      fatal(slots.error());
    }
    int unset = 0;
    int rc = bindVariables(s, *slots, eval.vars(), unset);
    if (rc == kUnsetVariable) {
      sqlite3_finalize(s);
      fatal(init.where(c.line) + ": variable " + quoted(vars.name(unset)) +
            " used before it is set");
    }
    while (rc == SQLITE_OK || rc == SQLITE_ROW) rc = sqlite3_step(s);
    // A bind error other than an unset variable also lands here: the loop above steps only on
    // SQLITE_OK or SQLITE_ROW, so such a code skips execution and is reported like a failed step.
    if (rc != SQLITE_DONE) {
      // The message is copied before the finalize, which may change the connection's last error.
      std::string line = engineFault(init, c, db);
      sqlite3_finalize(s);
      fatal(line);
    }
    sqlite3_finalize(s);
    ++r.statements;
  }
  // Autocommit is off only while an explicit transaction is open. Left so, whatever ran next on
  // this connection would join the init script's transaction.
  if (sqlite3_get_autocommit(db) == 0)
    fatal(init.file + ": the script ends inside an open transaction");
  r.elapsedNs = sinceNs(start);
  return r;
}

std::string initLine(const InitResult& r) {
  return "init " + std::to_string(r.statements) + " " + secondsText(r.elapsedNs) + "\n";
}

std::string initJson(const InitResult& r) {
  JsonWriter w;
  w.beginObject().key("statements").number(r.statements);
  w.key("seconds").numberText(secondsText(r.elapsedNs)).endObject();
  return w.text();
}

// Gives the sample count, the median and the 99th percentile. The samples must already be in
// ascending order, which `run()` sees to.
std::string statementLine(const ScriptStatement& s) {
  std::span<int64_t> v = const_cast<SampleBuf&>(s.samples).view();
  return "statement " + s.label + " " + std::to_string(v.size()) + " " +
         std::to_string(pctSorted(v, 50)) + " " + std::to_string(pctSorted(v, 99)) + "\n";
}

std::string statementsJson(std::span<const ScriptStatement> statements) {
  JsonWriter w;
  w.beginArray();
  for (const ScriptStatement& s : statements) {
    std::span<int64_t> v = const_cast<SampleBuf&>(s.samples).view();
    w.beginObject();
    w.key("script").string(s.script->name);
    w.key("file").string(s.script->file).key("line").number(s.command->line);
    w.key("sql").string(s.command->sql).key("operations").number(int64_t(v.size()));
    w.key("percentiles_ns");
    // A script with a small weight may be drawn for no unit at all; its statements then have no
    // samples, and `v.back()` below would be undefined.
    if (v.empty()) {
      w.null();
    } else {
      // The names pair by index with `kReportedPercentiles`, so the two must keep the same order.
      // Index 5 is the largest sample, the last one once sorted.
      constexpr const char* kNames[] = {"50", "90", "99", "99.9", "99.99", "max"};
      w.beginObject();
      for (size_t i = 0; i < kReportedPercentiles.size(); ++i)
        w.key(kNames[i]).number(pctSortedNs(v, kReportedPercentiles[i]));
      w.key(kNames[5]).number(v.back());
      w.endObject();
    }
    w.key("rows").number(s.rows).key("busy").number(s.busy);
    w.key("vm_steps").number(s.vmSteps).key("fullscan_steps").number(s.fullscanSteps);
    w.key("sorts").number(s.sorts);
    w.endObject();
  }
  w.endArray();
  return w.text();
}

// Keeps pointers to the scripts and their commands rather than copies, so the caller's scripts
// must outlive this object.
ScriptRun::ScriptRun(sqlite3* db, std::span<const Script> scripts, const VarTable& vars, int64_t n,
                     uint64_t keySeed)
    : db_(db),
      scripts_(scripts),
      vars_(vars),
      n_(n),
      keySeed_(keySeed),
      cumulative_(cumulativeWeights(scripts)),
      eval_(vars.size(), evalDepth(scripts), n, 0, keySeed) {
  size_t total = 0;
  for (const Script& s : scripts)
    for (const ScriptCommand& c : s.commands) total += c.kind == ScriptCommand::Kind::kSql;
  statements_.reserve(total);
  perScript_.reserve(scripts.size());
  // The units each script gets, drawn now as the run will draw them, so
  // that each buffer is reserved to its exact size.
  std::vector<int64_t> units(scripts.size(), 0);
  // Seeded as in `run()`, so both see the same sequence. A change to how units are picked must be
  // made in both places, or a script could run more units than its buffers were reserved for.
  SplitMix g(pickSeed(keySeed));
  for (int64_t i = 0; i < n; ++i) ++units[pickScript(cumulative_, g)];
  for (size_t k = 0; k < scripts.size(); ++k) {
    const Script& s = scripts[k];
    PerScript& p = perScript_.emplace_back();
    p.script = &s;
    // Each script owns a contiguous range of `statements_`: scripts with 3 and 2 SQL commands get
    // first 0, count 3 and first 3, count 2.
    p.first = statements_.size();
    p.units = units[k];
    must(p.samples.reserve(units[k]));
    for (const ScriptCommand& c : s.commands) {
      if (c.kind != ScriptCommand::Kind::kSql) continue;
      ScriptStatement& st = statements_.emplace_back();
      st.script = &s;
      st.command = &c;
      st.label = s.name + ":" + std::to_string(c.line);
      if (sqlite3_prepare_v3(db, c.sql.c_str(), int(c.sql.size()), SQLITE_PREPARE_PERSISTENT,
                             &st.stmt, nullptr) != SQLITE_OK) {
        std::string line = engineFault(s, c, db);
        if (line.find("no such table") != std::string::npos)
          line += " (a script's schema belongs in --init)";
        fatal(line);
      }
      if (st.stmt == nullptr) fatal(s.where(c.line) + ": no statement");
      auto slots = parameterSlots(st.stmt, vars, s.where(c.line));
      if (!slots) fatal(slots.error());
      st.slots = std::move(*slots);
      st.write = sqlite3_stmt_readonly(st.stmt) == 0;
      // A statement runs at most once per unit of its script, so the script's unit count is room
      // enough.
      must(st.samples.reserve(units[k]));
    }
    p.count = statements_.size() - p.first;
  }
}

// The connection is borrowed, not closed here; it must stay open until these statements are
// finalized.
ScriptRun::~ScriptRun() {
  for (ScriptStatement& s : statements_) sqlite3_finalize(s.stmt);
}

// Reads the connection's last error, so no other SQLite call may come between the failure and this
// one.
void ScriptRun::failed(const ScriptStatement& s) const {
  fatal(engineFault(*s.script, *s.command, db_));
}

void ScriptRun::run() {
  // The evaluator is not reset between units: a variable set in one unit keeps its value in the
  // next until it is set again.
  ScriptEval& eval = eval_;
  SplitMix g(pickSeed(keySeed_));
  for (PerScript& p : perScript_) p.samples.clear();
  const StatementList none{};
  const StatsMark mark = markStats(db_, none, StatsScope::kProcess);
  countMark("before scripts");
  const Clock::time_point start = Clock::now();
  // One clock read marks the end of one statement and the start of the
  // next: a statement's sample runs from the read after the command
  // before it (the unit's start, or a meta-command's end) to the read
  // after it; the unit's from its start to its last command's end.
  const bool one = perScript_.size() == 1;  // no draw to make
  for (int64_t i = 0; i < n_; ++i) {
    PerScript& p = perScript_[one ? 0 : pickScript(cumulative_, g)];
    // Moves on by one for each SQL command, which works because the constructor added the
    // statements in command order.
    ScriptStatement* st = statements_.data() + p.first;
    const Clock::time_point t0 = Clock::now();
    // Hides the `StatsMark` of the same name until the unit ends.
    Clock::time_point mark = t0;
    bool moved = false;  // a meta-command ran since `mark`
    for (const ScriptCommand& c : p.script->commands) {
      if (c.kind != ScriptCommand::Kind::kSql) {
        FaultInfo fault;
        if (!runMeta(c, eval, fault)) fatal(faultLine(*p.script, c, fault, vars_));
        moved = true;
        continue;
      }
      ScriptStatement& s = *st++;
      if (moved) {
        // Keeps a meta-command's time out of the next statement's sample. After a 5 ms \sleep, a
        // 0.1 ms statement records 0.1 ms, while the unit records about 5.1 ms.
        mark = Clock::now();
        moved = false;
      }
      int unset = 0;
      int rc = bindVariables(s.stmt, s.slots, eval.vars(), unset);
      if (rc == kUnsetVariable)
        fatal(p.script->where(c.line) + ": variable " + quoted(vars_.name(unset)) +
              " used before it is set");
      if (rc != SQLITE_OK) failed(s);
      while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) ++s.rows;
      if (rc != SQLITE_DONE) {
        // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT, 517,
        // masks to 5, SQLITE_BUSY.
        if ((rc & 0xff) == SQLITE_BUSY) ++s.busy;
        failed(s);
      }
      // Needed before the next unit can bind new values, since SQLite refuses to bind a statement
      // that has been stepped and not reset. It comes before the clock read, so its cost is in the
      // sample.
      sqlite3_reset(s.stmt);
      if (s.write) s.rows += sqlite3_changes64(db_);
      const Clock::time_point end = Clock::now();
      s.samples.push(std::chrono::duration_cast<std::chrono::nanoseconds>(end - mark).count());
      mark = end;
    }
    if (sqlite3_get_autocommit(db_) == 0)
      fatal(p.script->where(p.script->commands.back().line) +
            ": the unit ends inside an open transaction");
    // A unit ending in a meta-command has its last clock read before that command, so one more
    // read brings it into the unit's time.
    if (moved) mark = Clock::now();
    p.samples.push(std::chrono::duration_cast<std::chrono::nanoseconds>(mark - t0).count());
  }
  // Taken before the counters are read and the samples sorted, so neither counts as run time.
  elapsedNs_ = sinceNs(start);
  countMark("scripts");
  // The process's and the connection's counters are the run's; the
  // engine's statement counters are each script's own statements'.
  const WindowStats whole = statsSince(mark, db_, none, StatsScope::kProcess);
  for (ScriptStatement& s : statements_) {
    // The final 0 leaves the counter unreset. Each statement is prepared once and reused, so the
    // value is a total over its units.
    s.vmSteps = sqlite3_stmt_status(s.stmt, SQLITE_STMTSTATUS_VM_STEP, 0);
    s.fullscanSteps = sqlite3_stmt_status(s.stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
    s.sorts = sqlite3_stmt_status(s.stmt, SQLITE_STMTSTATUS_SORT, 0);
    std::span<int64_t> v = s.samples.view();
    std::sort(v.begin(), v.end());
  }
  for (PerScript& p : perScript_) {
    p.stats = whole;
    // Cleared, then summed from this script's own statements. The other counters stay those of the
    // whole run and are repeated for each script, so adding them across scripts would count them
    // more than once.
    p.stats.engine.vmSteps = p.stats.engine.fullscanSteps = p.stats.engine.sorts = 0;
    for (const ScriptStatement& s : statements(size_t(&p - perScript_.data()))) {
      p.stats.engine.vmSteps += s.vmSteps;
      p.stats.engine.fullscanSteps += s.fullscanSteps;
      p.stats.engine.sorts += s.sorts;
    }
  }
}

// The elapsed time is that of the whole run, not the script's share: 740 of 1,000 units in a 2 s
// run amount to 370 units per second for this script.
WorkloadResult ScriptRun::result(size_t script) {
  PerScript& p = perScript_[script];
  return {p.script->name, int64_t(p.samples.size()), elapsedNs_, p.samples.view(), std::nullopt,
          p.stats};
}

std::span<const ScriptStatement> ScriptRun::allStatements() const { return statements_; }

std::span<ScriptStatement> ScriptRun::statements(size_t script) {
  const PerScript& p = perScript_[script];
  return std::span(statements_).subspan(p.first, p.count);
}

}  // namespace wrenmill
