/*
 * Turns `--script` arguments into parsed scripts and derives from them what a run needs:
 * cumulative weights, the operand stack's depth and sleep times. loadScripts drives the loading:
 * it checks the names, then reads, validates and parses one file after another, and the first
 * error ends the load as a message. The scripts share one VarTable, so a slot number means the
 * same variable in each of them, and whether a used variable is set can be judged only after the
 * last file. sleepMicros and faultLine work on the parsed commands, with variable values taken
 * from a ScriptEval.
 */
#include "script/script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/status.h"
#include "script/script_split.h"

namespace wrenmill {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The names output lines begin with.
constexpr std::string_view kReservedNames[] = {
    "seed",   "read",  "query",     "write", "reader",   "writer",
    "client", "stats", "statement", "init",  "interval",
};

}  // namespace

std::expected<ScriptArg, std::string> parseScriptArg(std::string_view text) {
  ScriptArg a;
  const size_t at = text.rfind('@');
  size_t digits = 0;
  if (at != std::string_view::npos) {
    digits = text.size() - at - 1;
    // One character that is not a digit sets the count back to 0, which makes the '@' part of the
    // file name.
    for (size_t i = at + 1; i < text.size(); ++i)
      if (!isDigit(text[i])) digits = 0;
  }
  if (digits == 0) {
    a.path = std::string(text);
  } else {
    a.path = std::string(text.substr(0, at));
    int64_t w = 0;
    // Stops as soon as the weight passes the limit, so a long run of digits is refused below
    // rather than overflowing w.
    for (size_t i = at + 1; i < text.size() && w <= kMaxScriptWeight; ++i)
      w = w * 10 + (text[i] - '0');
    if (w < 1 || w > kMaxScriptWeight)
      return std::unexpected("--script " + std::string(text) +
                             ": the weight must be a whole number from 1 to " +
                             std::to_string(kMaxScriptWeight));
    a.weight = w;
  }
  // Reached by an empty argument and by one such as "@5", whose path part is empty.
  if (a.path.empty()) return std::unexpected("--script " + std::string(text) + ": no file name");
  return a;
}

// The file name without directory and last extension: "load/orders.sql" gives "orders", "a.b.sql"
// gives "a.b".
std::string scriptName(std::string_view path) {
  return std::filesystem::path(path).stem().string();
}

// Works on the arguments alone, without opening a file. Two paths in different directories still
// clash when their stems are equal, as "a/x.sql" and "b/x.sql" do.
std::expected<void, std::string> checkScriptNames(std::span<const ScriptArg> scripts) {
  for (size_t i = 0; i < scripts.size(); ++i) {
    const std::string name = scriptName(scripts[i].path);
    const std::string head = "--script " + scripts[i].path + ": the name \"" + name + "\"";
    bool plain = !name.empty();
    for (char c : name)
      plain = plain && (isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        c == '_' || c == '-' || c == '.');
    if (!plain)
      return std::unexpected(head +
                             " (the file's stem) must be letters, digits, \"_\", \"-\" or \".\"");
    for (std::string_view r : kReservedNames)
      if (name == r)
        return std::unexpected(head + " (the file's stem) is a word output lines begin with");
    // Looks only at earlier scripts, so the message is about the later one of a pair and names the
    // earlier.
    for (size_t j = 0; j < i; ++j)
      if (scriptName(scripts[j].path) == name)
        return std::unexpected(head + " is also the name of --script " + scripts[j].path);
  }
  return {};
}

namespace {

// The length of the UTF-8 character at s[i], 0 when it is not one (an
// overlong form, a surrogate, beyond U+10FFFF, or cut short).
size_t utf8Length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t n;
  // Only the second byte's range depends on the first: after E0 a byte below A0 would be an
  // overlong form, after ED one above 9F a surrogate, after F0 one below 90 overlong, and after F4
  // one above 8F beyond U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so all of
  // these fall through to the 0 below.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must come before the later bytes are looked at: b() does not check its index.
  if (i + n > s.size()) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if ((b(k) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::expected<std::string, std::string> readScriptText(const std::string& path) {
  // Opened without blocking, so that a FIFO cannot hold the run; only a
  // regular file of at most kMaxScriptBytes is read (a device such as
  // /dev/zero never ends).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(path + ": cannot read: " + errnoText(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // When fstat itself failed, st is still all zeros, so the message is "not a regular file".
    const bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    return std::unexpected(
        path + ": cannot read: " + (dir ? std::string("is a directory") : "not a regular file"));
  }
  if (st.st_size > kMaxScriptBytes) {
    ::close(fd);
    return std::unexpected(path + ": cannot read: larger than " +
                           std::to_string(kMaxScriptBytes >> 20) + " MiB");
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Kept before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(path + ": cannot read: " + errnoText(err));
    }
    if (got == 0) break;
    text.append(buf, size_t(got));
    // The size from fstat is not enough: the file can grow while it is being read, so the bytes
    // actually received are bounded too.
    if (int64_t(text.size()) > kMaxScriptBytes) {
      ::close(fd);
      return std::unexpected(path + ": cannot read: larger than " +
                             std::to_string(kMaxScriptBytes >> 20) + " MiB");
    }
  }
  ::close(fd);
  int line = 1;
  for (size_t i = 0; i < text.size();) {
    // NUL is valid UTF-8 of length 1, so utf8Length would let it pass.
    if (text[i] == '\0')
      return std::unexpected(path + ":" + std::to_string(line) + ": not a text file (a NUL byte)");
    const size_t n = utf8Length(text, i);
    if (n == 0)
      return std::unexpected(path + ":" + std::to_string(line) +
                             ": not a text file (bytes that are not UTF-8)");
    line += text[i] == '\n';
    i += n;
  }
  // A leading byte order mark is dropped, so that it does not become part of the first command. It
  // holds no newline, so line numbers stay the same.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

namespace {

bool isName(std::string_view s) {
  if (s.empty() || isDigit(s[0])) return false;
  for (char c : s)
    if (!(isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  return true;
}

// The first word of `s` (up to a blank) and what follows it, trimmed.
std::pair<std::string_view, std::string_view> firstWord(std::string_view s) {
  size_t w = 0;
  while (w < s.size() && s[w] != ' ' && s[w] != '\t') ++w;
  std::string_view rest = s.substr(w);
  while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
  return {s.substr(0, w), rest};
}

constexpr std::string_view kSleepForm =
    "\\sleep takes N [us|ms|s], N a whole number or a :variable";

// Fills in the unit and either c.slot or c.sleepCount. Errors carry no position, since parseScript
// puts the file and line in front.
std::expected<void, std::string> parseSleep(std::string_view args, ScriptCommand& c, VarTable& vars,
                                            const std::string& where) {
  auto [count, rest] = firstWord(args);
  auto [unit, extra] = firstWord(rest);
  if (count.empty() || !extra.empty()) return std::unexpected(std::string(kSleepForm));
  if (unit.empty() || unit == "s")
    c.sleepUnitUs = 1000000;
  else if (unit == "ms")
    c.sleepUnitUs = 1000;
  else if (unit == "us")
    c.sleepUnitUs = 1;
  else
    return std::unexpected("\\sleep: unknown unit \"" + std::string(unit) + "\" (us, ms or s)");
  // The variable's value is unknown here, so its range is checked by sleepMicros when the command
  // runs.
  if (count[0] == ':' && isName(count.substr(1))) {
    c.slot = vars.slot(count.substr(1));
    vars.noteUse(c.slot, where);
    return {};
  }
  int64_t n = 0;
  for (char ch : count) {
    if (!isDigit(ch)) return std::unexpected(std::string(kSleepForm));
    n = n * 10 + (ch - '0');
    // Checked after each digit: n is at most 10^12 before the next step, so n * 10 + 9 stays far
    // within int64.
    if (n > kMaxSleepCount)
      return std::unexpected("\\sleep: " + std::string(count) + " is too long");
  }
  c.sleepCount = n;
  return {};
}

}  // namespace

// Parses the text into commands in their order in the file and stops at the first error. Variables
// are added to `vars` along the way and stay there even when parsing fails; whether the used ones
// are set is left to loadScripts.
std::expected<Script, std::string> parseScript(std::string_view text, const std::string& file,
                                               VarTable& vars) {
  Script s;
  s.file = file;
  s.name = scriptName(file);
  auto raw = splitScript(text, file);
  if (!raw) return std::unexpected(raw.error());
  for (RawCommand& r : *raw) {
    ScriptCommand c;
    c.line = r.line;
    const std::string where = s.where(r.line);
    if (r.kind == RawCommand::Kind::kSql) {
      c.sql = std::move(r.text);
      s.commands.push_back(std::move(c));
      continue;
    }
    auto [meta, args] = firstWord(r.text);
    // Starts as success; the branches below only store an error, which gets its file and line in
    // one place after them.
    std::expected<void, std::string> ok;
    if (meta == "\\set") {
      c.kind = ScriptCommand::Kind::kSet;
      auto [name, expr] = firstWord(args);
      if (name.empty() || expr.empty()) {
        ok = std::unexpected(std::string("\\set takes a variable name and an expression"));
      } else if (!isName(name)) {
        ok = std::unexpected("\\set: \"" + std::string(name) + "\" is not a variable name");
      } else if (name == "n" || name == "client") {
        ok = std::unexpected("\\set: \"" + std::string(name) + "\" is a built-in variable");
      } else {
        c.slot = vars.slot(name);
        // Noted before the expression is compiled, and regardless of order: `\set x :x + 1` counts
        // as setting x, so reading it too early shows up as a fault at run time, not here.
        vars.noteSet(c.slot);
        auto p = compileExpr(expr, vars, where);
        if (p)
          c.expr = std::move(*p);
        else
          ok = std::unexpected(p.error());
      }
    } else if (meta == "\\sleep") {
      c.kind = ScriptCommand::Kind::kSleep;
      ok = parseSleep(args, c, vars, where);
    } else {
      ok = std::unexpected("unknown meta-command \"" + std::string(meta) + "\"");
    }
    if (!ok) return std::unexpected(where + ": " + ok.error());
    s.commands.push_back(std::move(c));
  }
  s.commands.shrink_to_fit();
  return s;
}

std::expected<Script, std::string> loadScript(const ScriptArg& arg, VarTable& vars) {
  auto text = readScriptText(arg.path);
  if (!text) return std::unexpected(text.error());
  auto s = parseScript(*text, arg.path, vars);
  // parseScript sees only the text and the path, so the weight is added here.
  if (s) s->weight = arg.weight;
  return s;
}

// `n` may be null when N is not known yet; :n then stays a variable in the expressions.
std::expected<std::vector<Script>, std::string> loadScripts(std::span<const ScriptArg> args,
                                                            VarTable& vars, const int64_t* n) {
  if (auto names = checkScriptNames(args); !names) return std::unexpected(names.error());
  // Has to precede the parsing, as only expressions compiled afterwards take :n as a literal.
  if (n != nullptr) vars.knowN(*n);
  std::vector<Script> scripts;
  scripts.reserve(args.size());
  for (const ScriptArg& a : args) {
    auto s = loadScript(a, vars);
    if (!s) return std::unexpected(s.error());
    scripts.push_back(std::move(*s));
  }
  // Waits for all files, because a variable used in one script may be set in a later one.
  if (auto uses = vars.checkUses(); !uses) return std::unexpected(uses.error());
  return scripts;
}

// Running totals in script order: weights 3, 1, 2 give 3, 4, 6. The last entry is the sum of all
// weights, and no scripts give an empty vector.
std::vector<uint64_t> cumulativeWeights(std::span<const Script> scripts) {
  std::vector<uint64_t> sums;
  uint64_t total = 0;
  for (const Script& s : scripts) sums.push_back(total += uint64_t(s.weight));
  return sums;
}

std::string faultLine(const Script& s, const ScriptCommand& c, const FaultInfo& f,
                      const VarTable& vars) {
  return s.where(c.line) + ": " + faultText(f, vars);
}

// The deepest program over all scripts, as the `depth` a ScriptEval needs. It is at least 1, even
// when no command has an expression.
int evalDepth(std::span<const Script> scripts) {
  int d = 1;
  for (const Script& s : scripts)
    for (const ScriptCommand& c : s.commands)
      if (c.expr.depth > d) d = c.expr.depth;
  return d;
}

// The sleep in microseconds: 250 with unit ms is 250 * 1000 = 250000. A negative slot means a
// literal count, which parseSleep has already bounded. On false, `us` is left untouched.
bool sleepMicros(const ScriptCommand& c, const ScriptEval& e, int64_t& us, FaultInfo& fault) {
  int64_t n = c.sleepCount;
  if (c.slot >= 0) {
    const Value& v = e.vars()[size_t(c.slot)];
    // Tested before toInteger, which would read an unset value as a double.
    if (v.type == Value::Type::kUnset) {
      fault = {Fault::kUnset, Op::kVar, c.slot};
      return false;
    }
    // Truncation comes before the sign test, so 2.9 counts as 2 and -0.5 as 0, while -1 is a
    // fault.
    if (!toInteger(v, n) || n < 0) {
      fault = {Fault::kSleep, Op::kVar, c.slot};
      return false;
    }
    if (n > kMaxSleepCount) {  // as a literal count is bounded
      fault = {Fault::kSleepLong, Op::kVar, c.slot};
      return false;
    }
  }
  // At most 10^12 * 10^6 = 10^18, below the int64 limit of about 9.2 * 10^18.
  us = n * c.sleepUnitUs;
  return true;
}

}  // namespace wrenmill
