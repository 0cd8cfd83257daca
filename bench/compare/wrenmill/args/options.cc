/*
 * Turns the option words of the command line into fields of a RunConfig and prints the texts that
 * describe them, both from the one table kOptions. A word is looked up with findOption(), its
 * value is parsed and stored by readOptionValue(), and a GivenOptions bit records that it was
 * there. Once options, flavour and N are all in the configuration, checkOptions() judges them
 * together and returns the first refusal, or an empty string. optionsUsage() and optionsHelp()
 * walk the same table, so a new entry shows up there through its usageLine and section. The code
 * dereferences RunConfig::concurrent without a test, so it must be engaged throughout.
 */
#include "args/options.h"

#include <limits>

#include "base/text.h"
#include "script/script_file.h"
#include "shape/mix.h"

namespace wrenmill {
namespace {

// A whole number from lo to hi, digits only.
bool parseWhole(std::string_view s, int64_t lo, int64_t hi, int64_t& out) {
  // At 18 digits the largest value is 999999999999999999, which fits int64, so the loop needs no
  // overflow test. Leading zeros count towards the 18, and a sign is refused as a non-digit.
  if (s.empty() || s.size() > 18) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // `out` is written after the last test, so a refused value leaves the caller's variable as it
  // was.
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// Digits, a point and more than the 9 decimals of a nanosecond: a number
// in form, but finer than the clock counts.
bool tooManyDecimals(std::string_view s) {
  const size_t point = s.find('.');
  // "1.0000000001" has 10 decimals and goes on to the digit check; "1.5" or a text without a point
  // leaves here. The 9 is the same limit at which parseSeconds() gives up.
  if (point == std::string_view::npos || s.size() - point - 1 <= 9) return false;
  // The first point alone is skipped, so a second one fails the digit test and the text counts as
  // malformed, not as too fine.
  for (size_t i = 0; i < s.size(); ++i)
    if (i != point && (s[i] < '0' || s[i] > '9')) return false;
  return true;
}

// A whole number of 0 to 2^64 - 1, digits only.
bool parseSeed(std::string_view s, uint64_t& out) {
  // 2^64 - 1 is 18446744073709551615, 20 digits long; a longer text is refused even when it only
  // has leading zeros. Twenty digits can still overflow, which the test in the loop catches.
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const auto d = uint64_t(c - '0');
    // Tests v * 10 + d against the maximum without computing it, since the unsigned sum would wrap
    // silently. With v at 1844674407370955161, a last digit 5 gives the bound 1844674407370955161
    // and passes; a 6 lowers the bound to 1844674407370955160 and is refused.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// The refusal of `value` for the option `name`: `--name "value": why`.
std::string refusal(std::string_view name, std::string_view value, std::string_view why) {
  return std::string(name) + " " + quoted(value) + ": " + std::string(why);
}

// The kText readers.

bool readKeys(std::string_view value, RunConfig& c, std::string& problem) {
  std::string why;
  if (parseKeys(value, c.keys, why)) return true;
  problem = refusal("--keys", value, why);
  return false;
}

// Writes into the same KeyChoice that --keys fills. Whether a seed has any use with the chosen
// keys is left to keySeedRule, because --keys or --mix may still follow on the command line.
bool readKeySeed(std::string_view value, RunConfig& c, std::string& problem) {
  if (parseSeed(value, c.keys.seed)) return true;
  problem = refusal(
      "--key-seed", value,
      "not a whole number from 0 to " + std::to_string(std::numeric_limits<uint64_t>::max()));
  return false;
}

// Parses into a local first: valueBytes being set is what gives the items payloads, so it must
// stay unset when the value is refused.
bool readValueBytes(std::string_view value, RunConfig& c, std::string& problem) {
  ValueBytes v;
  std::string why;
  if (!parseValueBytes(value, payloadLimit(), v, why)) {
    problem = refusal("--value-bytes", value, why);
    return false;
  }
  c.valueBytes = v;
  return true;
}

bool readArrivals(std::string_view value, RunConfig& c, std::string& problem) {
  LoadOptions& load = c.concurrent->load;
  // Set apart from the value, so that "--arrivals fixed" can still be told from no --arrivals at
  // all, though both leave the same spacing.
  load.arrivalsGiven = true;
  if (value == "fixed" || value == "poisson") {
    load.arrivals = value == "fixed" ? Arrivals::kFixed : Arrivals::kPoisson;
    return true;
  }
  problem = refusal("--arrivals", value, "not fixed or poisson");
  return false;
}

bool readBegin(std::string_view value, RunConfig& c, std::string& problem) {
  LoadOptions& load = c.concurrent->load;
  // Needed because "--begin immediate" is not the same as leaving it out: given, even a batch of 1
  // becomes an explicit transaction, as the help says.
  load.beginGiven = true;
  if (value == "immediate" || value == "deferred") {
    load.begin = value == "immediate" ? BeginMode::kImmediate : BeginMode::kDeferred;
    return true;
  }
  problem = refusal("--begin", value, "not immediate or deferred");
  return false;
}

// parseMix() gets `problem` itself, so its text becomes the whole message; unlike the other
// readers here, nothing puts the option's name and value in front.
bool readMix(std::string_view value, RunConfig& c, std::string& problem) {
  return parseMix(value, c.concurrent->load.mix, problem);
}

bool readCheckpointer(std::string_view value, RunConfig& c, std::string& problem) {
  LoadOptions& load = c.concurrent->load;
  const size_t colon = value.find(':');
  // Without a colon the count is npos and `mode` is the whole value; the test for npos below then
  // refuses it, even if it names a mode.
  const std::string_view mode = value.substr(0, colon);
  int m = -1;
  // The index that matches is what checkpointerMode stores, so the number's meaning hangs on the
  // order in which checkpointModeName() lists its names.
  for (int i = 0; i < 4; ++i)
    if (mode == checkpointModeName(i)) m = i;
  int64_t ns = 0;
  // The npos test must come before the substr: npos + 1 wraps to 0, and the whole value would be
  // read as seconds. "passive:0.5" gives 500000000 ns, while "passive:0" parses but is refused, as
  // a period of 0 is no schedule.
  if (m < 0 || colon == std::string_view::npos || !parseSeconds(value.substr(colon + 1), ns) ||
      ns == 0) {
    problem = refusal("--checkpointer", value,
                      "not MODE:SECONDS, MODE passive, full, restart or truncate, SECONDS above 0");
    return false;
  }
  load.checkpointerMode = m;
  load.checkpointerNs = ns;
  return true;
}

// A comma-separated list of read, query and write, each at most once.
bool readWorkloads(std::string_view value, RunConfig& c, std::string& problem) {
  constexpr std::string_view kKnown = " (read, query, write)";
  if (value.empty()) {
    problem = refusal("--workloads", value, std::string("names no workload") + std::string(kKnown));
    return false;
  }
  // Starts with nothing chosen, as the list replaces the default of all three instead of adding to
  // it. Since it holds three flags and no sequence, "write,read" and "read,write" give the same
  // choice.
  WorkloadChoice chosen{false, false, false};
  for (std::string_view rest = value;;) {
    // Takes one name per turn. A trailing comma, as in "read,", leaves an empty rest whose name
    // matches no slot, so it is refused as an unknown workload; only a wholly empty value gets the
    // message above.
    const size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    bool* slot = name == "read"    ? &chosen.read
                 : name == "query" ? &chosen.query
                 : name == "write" ? &chosen.write
                                   : nullptr;
    // Has to stand before the null test: "seed" has no slot either and would otherwise be called
    // unknown, though it is a workload that runs.
    if (name == "seed") {
      problem = refusal("--workloads", value, "\"seed\" always runs first and is not named");
      return false;
    }
    if (slot == nullptr) {
      problem =
          refusal("--workloads", value, "unknown workload " + quoted(name) + std::string(kKnown));
      return false;
    }
    if (*slot) {
      problem = refusal("--workloads", value, quoted(name) + " given twice");
      return false;
    }
    *slot = true;
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  // Reached when every name was accepted, so a list that fails halfway changes nothing in the
  // configuration.
  c.workloads = chosen;
  return true;
}

// Appends where the other readers overwrite, which is what lets --script be repeated; the order
// given is kept. The error of parseScriptArg() is used as the full message.
bool readScript(std::string_view value, RunConfig& c, std::string& problem) {
  auto arg = parseScriptArg(value);
  if (!arg) {
    problem = arg.error();
    return false;
  }
  c.scripts.push_back(std::move(*arg));
  return true;
}

// Keeps the name and cannot fail: the file is not opened here, so a missing one is not noticed at
// this step.
bool readInit(std::string_view value, RunConfig& c, std::string&) {
  c.initFile = std::string(value);
  return true;
}

bool readDb(std::string_view value, RunConfig& c, std::string&) {
  c.dbFile = std::string(value);
  return true;
}

// The rules of one option of their own.

// A preset mix draws its own distribution, from the run's seed.
std::string keySeedRule(const RunConfig& c, const GivenOptions& given) {
  // Rules run only for options that were given, so this one already knows that --key-seed is there
  // and asks whether something draws from it. With --script the scripts do, and the keys no longer
  // matter.
  if (given.has("--script")) return "";  // the scripts' draws
  if (mixKeyChoice(c.concurrent->load.mix, c.keys, given.has("--keys")).kind != KeyKind::kSequence)
    return "";
  return "--key-seed needs --keys other than sequence, or a preset --mix: the key sequence has "
         "its fixed seeds";
}

// --init and --db make a store for scripts: a run of the built-in
// workloads makes its own; --check prints what they would make.
std::string scriptDataRule(const RunConfig& c, const GivenOptions& given) {
  // --init and --db share this rule. If both are given the message names --init, which is also the
  // one checkOptions() reaches first in the table.
  if (given.has("--script") || c.check) return "";
  return std::string(given.has("--init") ? "--init" : "--db") +
         " needs --script (or --check): the built-in workloads make their own store";
}

std::string statementsRule(const RunConfig&, const GivenOptions& given) {
  if (given.has("--script")) return "";
  return "--statements needs --script: each statement's line follows its script's";
}

// "--writers 0" passes for any N, since no worker will insert. With "--writers 2" and N of 0 the
// seed leaves no bucket to insert into, so the run is refused before a store exists.
std::string writersRule(const RunConfig& c, const GivenOptions&) {
  if (c.concurrent->writers == 0 || c.n > 0) return "";
  return "--writers needs N of at least 1: writers insert into the seed's last bucket";
}

// Looks at the mix and not just at the clients: preset a (read=50, update=50) may run with N of 0,
// while d and e, with insert=5, may not.
std::string clientsRule(const RunConfig& c, const GivenOptions&) {
  const LoadOptions& load = c.concurrent->load;
  if (load.clients == 0 || load.mix[OpType::kInsert] == 0 || c.n > 0) return "";
  return "--clients with inserts need N of at least 1: they insert into the seed's last bucket";
}

// measureNs holds its default of 10 s when --seconds is not given, so "--interval 20" alone is
// refused. An interval equal to the window is allowed and gives a single record.
std::string intervalRule(const RunConfig& c, const GivenOptions&) {
  const ConcurrentOptions& o = *c.concurrent;
  if (o.load.intervalNs <= o.measureNs) return "";
  return "--interval " + secondsText(o.load.intervalNs) + ": longer than --seconds " +
         secondsText(o.measureNs);
}

// The usage lines after the first: each begins with `lead`, then the
// parts of its options, then `tail`.
struct UsageLine {
  std::string_view lead;
  std::string_view tail;
};
constexpr std::string_view kRun = " <ram|durable> <N> [dir]";
constexpr std::string_view kAnyRun = " [options] <ram|durable> <N> [dir]";
// An option's usageLine is an index into this array. Putting a line in the middle moves every
// option behind it to another line unless their numbers are changed too.
constexpr UsageLine kUsageLines[] = {
    {"wrenmill", kRun},      // 0: a concurrent run, and --json
    {"wrenmill", kAnyRun},   // 1: the data's shape
    {"wrenmill ...", ""},    // 2: the load: rates
    {"wrenmill ...", ""},    // 3: the load: clients
    {"wrenmill ...", kRun},  // 4: the load: the log and the intervals
    {"wrenmill", kAnyRun},   // 5: which workloads
    {"wrenmill", kAnyRun},   // 6: --check
    {"wrenmill", kAnyRun},   // 7: scripts
};

struct Section {
  std::string_view heading;  // its lines before the options', newlines included
  size_t column;             // where each option's help begins
};
// Indexed by an option's section, so the entries must stay in the order of the section constants:
// concurrent, data, load, choice, scripts.
constexpr Section kSections[kHelpSections] = {
    {"\nConcurrent run (options before the flavour): after the seed, R readers\n"
     "and W writers, each with its own connection, run together instead of\n"
     "the read, query and write workloads:\n",
     17},
    {"\nThe data's shape (options before the flavour, for either kind of run):\n", 17},
    {"The load of a concurrent run (without these, each worker runs closed-loop):\n", 19},
    {"\nChoosing and checking (options before the flavour):\n", 20},
    {"\nScripts (options before the flavour; a single run only): the user's own\n"
     "SQL in place of the seed and the four workloads:\n",
     22},
};

// The order of entries has effects: it is the order in usage and help, the order in which refusals
// are found, and an option's bit in GivenOptions. Numeric kinds need `set`, kText needs `read`,
// and on/off options give a `flag` that returns the bool to turn on.  For kSeconds `set` receives
// nanoseconds, so a `lo` of 1 means one nanosecond and merely excludes 0. `byDefault` is text for
// the help; the value in force is the initializer in the configuration, so "10" for --seconds and
// measureNs must change together.
constexpr Option kOptions[] = {
    {.name = "--readers",
     .value = "R",
     .kind = ValueKind::kWhole,
     .set = [](RunConfig& c, int64_t v) { c.concurrent->readers = int(v); },
     .hi = kMaxWorkers,
     .byDefault = "0",
     .role = kReaders,
     .section = kConcurrentHelp,
     .help = "point reads by key (0 to 1024 workers in all)",
     .usageLine = 0},
    {.name = "--writers",
     .value = "W",
     .kind = ValueKind::kWhole,
     .set = [](RunConfig& c, int64_t v) { c.concurrent->writers = int(v); },
     .hi = kMaxWorkers,
     .byDefault = "0",
     .role = kWriters,
     .rule = writersRule,
     .section = kConcurrentHelp,
     .help = "the write workload's inserts and increments",
     .usageLine = 0},
    {.name = "--seconds",
     .value = "S",
     .kind = ValueKind::kSeconds,
     .set = [](RunConfig& c, int64_t ns) { c.concurrent->measureNs = ns; },
     .lo = 1,
     .byDefault = "10",
     .needs = kAnyRole,
     .section = kConcurrentHelp,
     .help = "the measured window (default {}; decimals allowed)",
     .usageLine = 0},
    {.name = "--warmup",
     .value = "S",
     .kind = ValueKind::kSeconds,
     .set = [](RunConfig& c, int64_t ns) { c.concurrent->warmupNs = ns; },
     .byDefault = "1",
     .needs = kAnyRole,
     .section = kConcurrentHelp,
     .help = "run first and not counted (default {}; 0 allowed)",
     .usageLine = 0},
    {.name = "--batch",
     .value = "K",
     .kind = ValueKind::kWhole,
     .set = [](RunConfig& c, int64_t v) { c.concurrent->batch = int(v); },
     .lo = 1,
     .hi = kMaxBatch,
     .byDefault = "1",
     .needs = kWriters,
     .section = kConcurrentHelp,
     .help = "writer statements per BEGIN IMMEDIATE ... COMMIT\n"
             "(default {}: each statement its own transaction)",
     .usageLine = 0},
    {.name = "--processes",
     .flag = [](RunConfig& c) -> bool& { return c.concurrent->processes; },
     .needs = kAnyRole,
     .durable = "an in-memory store lives in one process",
     .section = kConcurrentHelp,
     .help = "workers as forked processes (durable only)",
     .usageLine = 0},
    {.name = "--json",
     .flag = [](RunConfig& c) -> bool& { return c.json; },
     .section = kConcurrentHelp,
     .help = "one JSON document on standard output instead of the\n"
             "lines, for either kind of run",
     .usageLine = 0},

    {.name = "--keys",
     .value = "K",
     .kind = ValueKind::kText,
     .read = readKeys,
     .byDefault = "sequence",
     .section = kDataHelp,
     .help = "the keys of the read, query and write workloads and of\n"
             "every worker, over the seed's keys:\n"
             "sequence  the fixed key sequence (default)\n"
             "uniform   every key alike\n"
             "zipfian[:THETA]  rank r drawn in proportion to r^-THETA\n"
             "          (default 0.99; above 0, at most 10), the ranks\n"
             "          scattered over the keys\n"
             "latest    zipfian 0.99 over recency: the most recently\n"
             "          inserted keys (a writer's own inserts first)\n"
             "hotspot[:FRACTION:SHARE]  SHARE of the operations to the\n"
             "          first FRACTION of the keys (default 0.2:0.8)",
     .usageLine = 1},
    {.name = "--key-seed",
     .value = "S",
     .kind = ValueKind::kText,
     .read = readKeySeed,
     .byDefault = "1",
     .rule = keySeedRule,
     .section = kDataHelp,
     .help = "the draws' seed, 0 to 2^64-1 (default {}; not with the\n"
             "sequence): the same seed, the same work",
     .usageLine = 1},
    {.name = "--value-bytes",
     .value = "B",
     .kind = ValueKind::kText,
     .read = readValueBytes,
     .section = kDataHelp,
     .help = "every item gets a payload of B bytes (B1-B2: sizes\n"
             "uniform from B1 to B2) of incompressible bytes, in a\n"
             "column payload BLOB the schema has only then; the seed\n"
             "and the write workload's inserts write it, the reads\n"
             "and queries fetch it, the increments rewrite it",
     .usageLine = 1,
     .usage = "[--value-bytes B[-B2]]"},
    {.name = "--cold",
     .flag = [](RunConfig& c) -> bool& { return c.cold; },
     .durable = "an in-memory store has no file to drop from the OS cache",
     .section = kDataHelp,
     .help = "each workload after the seed starts with nothing of the\n"
             "store cached: synced, closed, its files' pages dropped\n"
             "from the OS cache, reopened (durable only)",
     .usageLine = 1},
    {.name = "--stats",
     .flag = [](RunConfig& c) -> bool& { return c.stats; },
     .section = kDataHelp,
     .help = "after each workload's or role's line, its counters:\n"
             "stats <name> cache_hit H cache_miss M cache_write W\n"
             "cache_spill S cache_used_bytes U lookaside_used L\n"
             "lookaside_misses X fullscan_steps F sorts O vm_steps V\n"
             "cpu_user_s T cpu_sys_s T read_bytes R write_bytes W\n"
             "voluntary_switches V involuntary_switches I\n"
             "file_reads N file_read_bytes B (one line; the JSON\n"
             "document always has them)",
     .usageLine = 1},

    {.name = "--reader-rate",
     .value = "R",
     .kind = ValueKind::kRate,
     .set = [](RunConfig& c, int64_t r) { c.concurrent->load.readerRate = r; },
     .needs = kReaders,
     .section = kLoadHelp,
     .help = "reads per second for all readers together, each\n"
             "reader on its own schedule; latency counts from each\n"
             "read's intended start (response time), and apart from\n"
             "its actual start (service time)",
     .usageLine = 2},
    {.name = "--writer-rate",
     .value = "W",
     .kind = ValueKind::kRate,
     .set = [](RunConfig& c, int64_t r) { c.concurrent->load.writerRate = r; },
     .needs = kWriters,
     .section = kLoadHelp,
     .help = "writer statements per second, likewise (a transaction\n"
             "of --batch K is due every K statements)",
     .usageLine = 2},
    {.name = "--arrivals",
     .value = "A",
     .kind = ValueKind::kText,
     .read = readArrivals,
     .byDefault = "fixed",
     .needsOption = {"--reader-rate", "--writer-rate", "--client-rate"},
     .needsOptionWhat = "a rate",
     .section = kLoadHelp,
     .help = "fixed (default: evenly spaced) or poisson (exponential\n"
             "gaps of the same mean)",
     .usageLine = 2,
     .usage = "[--arrivals fixed|poisson]"},
    {.name = "--begin",
     .value = "B",
     .kind = ValueKind::kText,
     .read = readBegin,
     .needs = kWriters | kClients,
     .section = kLoadHelp,
     .help = "immediate (default) or deferred: how each writer\n"
             "transaction begins; given, a --batch of 1 is an\n"
             "explicit transaction too. Writers then report their\n"
             "lock wait, statements and commit apart, and the busy\n"
             "errors no retry could cure (busy_snapshot)",
     .usageLine = 2,
     .usage = "[--begin deferred|immediate]"},
    {.name = "--clients",
     .value = "C",
     .kind = ValueKind::kWhole,
     .set = [](RunConfig& c, int64_t v) { c.concurrent->load.clients = int(v); },
     .hi = kMaxWorkers,
     .byDefault = "0",
     .role = kClients,
     .needsOption = {"--mix"},
     .rule = clientsRule,
     .section = kLoadHelp,
     .help = "a third role: C workers, each drawing its operations\n"
             "from --mix on its own connection, each type counted\n"
             "and timed apart",
     .usageLine = 3,
     .usage = "[--clients C --mix M [--scan-length L] [--client-rate C]]"},
    {.name = "--mix",
     .value = "M",
     .kind = ValueKind::kText,
     .read = readMix,
     .needs = kClients,
     .section = kLoadHelp,
     .help = "a preset a to f (YCSB's core workloads: a read=50,\n"
             "update=50; b read=95,update=5; c read=100; d\n"
             "read=95,insert=5; e scan=95,insert=5; f read=50,rmw=50)\n"
             "or read=P,update=P,insert=P,scan=P,rmw=P adding up to\n"
             "100 (rmw: a read and an update in one transaction)"},
    {.name = "--scan-length",
     .value = "L",
     .kind = ValueKind::kWhole,
     .set = [](RunConfig& c, int64_t v) { c.concurrent->load.scanLength = v; },
     .lo = 1,
     .hi = kMaxScanLength,
     .needs = kClients,
     .section = kLoadHelp,
     .help = "items a scan reads from its key on (default 10); under\n"
             "--mix e each scan's length is drawn uniformly from 1\n"
             "to L (default 100, YCSB's maxscanlength)"},
    {.name = "--client-rate",
     .value = "C",
     .kind = ValueKind::kRate,
     .set = [](RunConfig& c, int64_t r) { c.concurrent->load.clientRate = r; },
     .needs = kClients,
     .section = kLoadHelp,
     .help = "client operations per second, as --reader-rate"},
    {.name = "--long-reader",
     .value = "S",
     .kind = ValueKind::kSeconds,
     .set = [](RunConfig& c, int64_t ns) { c.concurrent->load.longReaderNs = ns; },
     .lo = 1,
     .needs = kWriters | kClients,
     .needsWhy = "without writes no log grows",
     .durable = "an in-memory store has no log to hold back",
     .section = kLoadHelp,
     .help = "one more connection holds a read transaction for S\n"
             "seconds at a time, one after another (durable, with\n"
             "writers or clients): the log's checkpoints cannot\n"
             "pass it, as wal_max_bytes shows",
     .usageLine = 4},
    {.name = "--checkpointer",
     .value = "M:S",
     .kind = ValueKind::kText,
     .read = readCheckpointer,
     .needs = kWriters | kClients,
     .needsWhy = "without writes no log grows",
     .durable = "an in-memory store has no log",
     .section = kLoadHelp,
     .help = "a checkpoint of mode M (passive, full, restart,\n"
             "truncate) every S seconds from one more connection,\n"
             "the automatic checkpoint off (durable, with writers\n"
             "or clients); the checkpoints line adds frames_copied\n"
             "and incomplete",
     .usageLine = 4,
     .usage = "[--checkpointer MODE:SECONDS]"},
    {.name = "--interval",
     .value = "S",
     .kind = ValueKind::kSeconds,
     .set = [](RunConfig& c, int64_t ns) { c.concurrent->load.intervalNs = ns; },
     .lo = 1,
     .needs = kAnyRole,
     .rule = intervalRule,
     .section = kLoadHelp,
     .help = "record each interval of S seconds of the window: every\n"
             "role's operations and percentiles, the log's size and\n"
             "the checkpoints (default 1 with a rate or --long-reader)",
     .usageLine = 4},

    {.name = "--workloads",
     .value = "LIST",
     .kind = ValueKind::kText,
     .read = readWorkloads,
     .byDefault = "read,query,write",
     .conflicts = kAnyRole,
     .conflictsWhy = "their workers replace the read, query and write workloads",
     .section = kChoiceHelp,
     .help = "which of read, query and write follow the seed,\n"
             "comma-separated in any order (default all three); they\n"
             "run in that order, the seed always first",
     .usageLine = 5},
    {.name = "--check",
     .flag = [](RunConfig& c) -> bool& { return c.check; },
     .section = kChoiceHelp,
     .help = "read and check everything the run would (the options,\n"
             "WRENMILL_SETTINGS, WRENMILL_SAMPLES, the memory, dir),\n"
             "create nothing, and print the run as one JSON document:\n"
             "flavour, n, dir, settings, workload, load, workloads\n"
             "[{name, operations}]; or the run's own refusal",
     .usageLine = 6,
     .usage = "--check"},

    {.name = "--script",
     .value = "FILE[@W]",
     .kind = ValueKind::kText,
     .read = readScript,
     .section = kScriptHelp,
     .help = "a script of SQL statements and \\set and \\sleep lines;\n"
             "N units in all, each drawing its script with\n"
             "probability proportional to W (default 1); a line\n"
             "per script, named by its file's stem (repeatable)",
     .usageLine = 7,
     .usage = "--script FILE[@W] ...",
     .repeatable = true},
    {.name = "--init",
     .value = "FILE",
     .kind = ValueKind::kText,
     .read = readInit,
     .rule = scriptDataRule,
     .section = kScriptHelp,
     .help = "a script run once on the fresh store before anything\n"
             "timed (its schema and data): \"init <statements> <s>\"",
     .usageLine = 7},
    {.name = "--db",
     .value = "FILE",
     .kind = ValueKind::kText,
     .read = readDb,
     .rule = scriptDataRule,
     .section = kScriptHelp,
     .help = "start from a copy of this SQLite database (its log\n"
             "included; the original is left as it is)",
     .usageLine = 7},
    {.name = "--statements",
     .flag = [](RunConfig& c) -> bool& { return c.statements; },
     .rule = statementsRule,
     .section = kScriptHelp,
     .help = "after each script's line, one per statement:\n"
             "statement <name>:<line> <count> <p50 us> <p99 us>",
     .usageLine = 7},

    {.name = "--help", .kind = ValueKind::kCommand},
    {.name = "--version", .kind = ValueKind::kCommand},
    {.name = "--engine", .kind = ValueKind::kCommand},
};
// An option's bit is 1 shifted by its index. A 65th entry would shift a 64-bit value by 64, which
// is undefined, so the table cannot grow past this without a wider set.
static_assert(std::size(kOptions) <= 64, "GivenOptions keeps one bit per option");

// Pointer arithmetic on the table: `o` must be an element of kOptions itself, as findOption() and
// optionTable() hand out. A copy of an Option would give a meaningless index.
size_t indexOf(const Option& o) { return size_t(&o - kOptions); }

// Workers of the roles in `roles`.
int64_t workersOf(const ConcurrentOptions& o, unsigned roles) {
  // Adds up as int64, so three int counts cannot overflow even before the limit on workers has
  // been checked. A role outside the mask adds 0.
  return ((roles & kReaders) ? int64_t(o.readers) : 0) +
         ((roles & kWriters) ? int64_t(o.writers) : 0) +
         ((roles & kClients) ? int64_t(o.load.clients) : 0);
}

// "--readers", "--writers or --clients", "--readers, --writers or --clients".
std::string rolesText(unsigned roles) {
  constexpr std::string_view kNames[] = {"--readers", "--writers", "--clients"};
  std::string out;
  // Counts the names still to be written, which decides the separator after each. For all three
  // roles it is 2 after "--readers" (a comma), 1 after "--writers" (" or ") and 0 after
  // "--clients" (nothing).
  int left = __builtin_popcount(roles);
  for (unsigned bit = 0; bit < 3; ++bit) {
    // Bit 0, 1 and 2 pick the names in kNames, so that array has to follow the bit values of the
    // role constants.
    if ((roles & (1u << bit)) == 0) continue;
    out += kNames[bit];
    --left;
    if (left > 1) out += ", ";
    if (left == 1) out += " or ";
  }
  return out;
}

// "--mix", "--reader-rate, --writer-rate or --client-rate".
std::string namesText(const std::array<std::string_view, 3>& names) {
  std::string out;
  size_t count = 0;
  while (count < names.size() && !names[count].empty()) ++count;
  // The names are packed from the front and the first empty one ends them. With three, i = 0 gives
  // a comma and i = 1 gives " or ". Writing i + 2 against count, not i against count - 2, matters
  // for a single name, where the unsigned difference would wrap.
  for (size_t i = 0; i < count; ++i) {
    out += names[i];
    if (i + 2 < count) out += ", ";
    if (i + 2 == count) out += " or ";
  }
  return out;
}

// The rules of `o`, given, but its own: the first refusal, or "".
std::string tableRules(const Option& o, const RunConfig& c, const GivenOptions& given) {
  const ConcurrentOptions& workers = *c.concurrent;
  const std::string name(o.name);
  // Asks for workers, not for the option's presence: "--readers 0 --seconds 5" is refused just
  // like "--seconds 5", because no worker would run in the window.
  if (o.needs != kNoRole && workersOf(workers, o.needs) == 0)
    return name + " needs " + rolesText(o.needs) + " above 0" +
           (o.needsWhy.empty() ? "" : ": " + std::string(o.needsWhy));
  // An option that itself sets a role's count makes demands only when the role has workers. So
  // "--clients 0" passes without --mix, and "--clients 4" does not.
  const bool inEffect = o.role == kNoRole || workersOf(workers, o.role) > 0;
  if (inEffect && !o.needsOption[0].empty()) {
    bool any = false;
    // One of the listed options is enough: --arrivals is content with any single rate. Empty names
    // are unused places in the array and are skipped.
    for (std::string_view n : o.needsOption) any = any || (!n.empty() && given.has(n));
    if (!any)
      return name + " needs " +
             (o.needsOptionWhat.empty() ? "" : std::string(o.needsOptionWhat) + ": ") +
             namesText(o.needsOption);
  }
  // Also judged by the worker count, so "--workloads read --readers 0" is accepted: no worker
  // takes the workloads' place.
  if (o.conflicts != kNoRole && workersOf(workers, o.conflicts) > 0)
    return name + " cannot go with " + rolesText(o.conflicts) +
           " above 0: " + std::string(o.conflictsWhy);
  // Depends on the flavour, which follows the options on the command line; this is why the table's
  // rules cannot run while the options are still being read.
  if (!o.durable.empty() && c.flavour != Flavour::kDurable)
    return name + " needs a durable store: " + std::string(o.durable);
  return "";
}

}  // namespace

// The span views the static table, so it and pointers to its elements stay valid for the whole
// program and can be given to GivenOptions.
std::span<const Option> optionTable() { return kOptions; }

// Matches the whole name only, without abbreviations: "--reader" finds nothing. The result points
// into the table, as indexOf() requires, and is null for an unknown name.
const Option* findOption(std::string_view name) {
  for (const Option& o : kOptions)
    if (o.name == name) return &o;
  return nullptr;
}

// Adding the same option again changes nothing, so the set cannot tell how often it was given; for
// --script the number is the size of RunConfig::scripts.
void GivenOptions::add(const Option& o) { bits_ |= uint64_t(1) << indexOf(o); }

bool GivenOptions::has(const Option& o) const { return (bits_ >> indexOf(o)) & 1; }

// A name that is not in the table reads as not given, without an error. When an option is renamed,
// the names spelled out in the rules and in needsOption must be renamed with it, or their checks
// quietly stop applying.
bool GivenOptions::has(std::string_view name) const {
  const Option* o = findOption(name);
  return o != nullptr && has(*o);
}

// Works in integers, so a decimal is kept exactly. "1.5" gives whole 1 and frac 5 with one digit;
// eight multiplications by 10 make that 500000000, and ns is 1500000000. Rates use it too, and
// then the unit is a billionth of an operation per second.
bool parseSeconds(std::string_view s, int64_t& ns) {
  size_t i = 0;
  int64_t whole = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    whole = whole * 10 + (s[i] - '0');
    // Checked after each digit, so `whole` never exceeds ten times the limit plus 9 and cannot
    // overflow, however long the text is.
    if (whole > kMaxSeconds) return false;
  }
  const size_t wholeDigits = i;
  int64_t frac = 0;
  size_t fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++fracDigits) {
      if (fracDigits == 9) return false;
      frac = frac * 10 + (s[i] - '0');
    }
  }
  // Refuses leftover characters such as a sign, a blank or a second point, and a text with no
  // digit at all. "5." and ".5" are accepted, "." and the empty text are not.
  if (i != s.size() || wholeDigits + fracDigits == 0) return false;
  for (size_t d = fracDigits; d < 9; ++d) frac *= 10;
  ns = whole * 1'000'000'000 + frac;
  // Catches what the digit loop lets through: a whole part exactly at the limit with a fraction on
  // top. `ns` has been written by then, so callers must go by the result and not by the value.
  return ns <= kMaxSeconds * 1'000'000'000;
}

// Numeric kinds are parsed into `v`, range-checked and handed to the option's `set` at the end;
// text goes to the option's own reader. On a refusal `problem` holds the line to show and `set` is
// not called.
bool readOptionValue(const Option& o, std::string_view value, RunConfig& config,
                     std::string& problem) {
  int64_t v = 0;
  switch (o.kind) {
    case ValueKind::kWhole:
      if (!parseWhole(value, o.lo, o.hi, v)) {
        problem = refusal(
            o.name, value,
            "not a whole number from " + std::to_string(o.lo) + " to " + std::to_string(o.hi));
        return false;
      }
      break;
    case ValueKind::kSeconds:
    case ValueKind::kRate:
      // Comes first to give the better message: parseSeconds() also refuses "0.0000000001", but
      // the user would then read that it is not a number.
      if (tooManyDecimals(value)) {
        problem = refusal(o.name, value, "at most 9 decimals");
        return false;
      }
      if (o.kind == ValueKind::kRate) {
        // `v` is in billionths here, so "2.5" arrives as 2500000000 and the limit is scaled to
        // match. 0 is refused because a rate of 0 has no gap between operations.
        if (!parseSeconds(value, v) || v == 0 || v > kMaxRate * 1'000'000'000) {
          problem = refusal(o.name, value,
                            "not a number of operations per second above 0 (at most " +
                                std::to_string(kMaxRate) + ")");
          return false;
        }
      } else if (!parseSeconds(value, v) || v < o.lo) {
        problem = refusal(o.name, value,
                          std::string(o.lo > 0 ? "not a number of seconds above 0"
                                               : "not a number of seconds, 0 or more") +
                              " (at most " + std::to_string(kMaxSeconds) + ")");
        return false;
      }
      break;
    case ValueKind::kText:
      // Returns straight away, since the reader has already stored the value; text options have no
      // `set` to call.
      return o.read(value, config, problem);
    case ValueKind::kFlag:
    case ValueKind::kCommand:
      return false;  // no value: the parser does not ask
  }
  // Only the numeric kinds get here, with `v` inside the option's range. The casts to int in the
  // setters rely on that: their `hi` is kMaxWorkers or kMaxBatch, both well within int.
  o.set(config, v);
  return true;
}

// Needs the complete configuration, flavour and N included, and `concurrent` still engaged, even
// when no worker was asked for. The checks go from general to particular, and the first refusal is
// the one reported.
std::string checkOptions(const RunConfig& c, const GivenOptions& given) {
  const ConcurrentOptions& o = *c.concurrent;
  // A script says what each unit runs, with which keys and values, and
  // how its transactions begin.
  if (given.has("--script")) {
    // Presence alone counts here, so even "--readers 0" is refused beside --script. This runs
    // ahead of the other rules, so the user learns of the clash with the script and not of some
    // missing companion option.
    for (std::string_view name : {"--keys", "--value-bytes", "--workloads", "--mix",
                                  "--scan-length", "--readers", "--writers", "--begin"})
      if (given.has(name))
        return std::string(name) + " cannot go with --script: the script says what each unit runs";
    if (given.has("--cold")) return "--cold cannot go with --script: not yet built for scripts";
    if (given.has("--clients"))
      return "--clients cannot go with --script: scripts run in a single run only, not yet with "
             "clients";
  }
  // Two options can be named with their numbers, so this case gets its own message: 600 readers
  // and 500 writers make 1100. Each count is at most 1024 by its own range, so the int sum fits.
  if (o.readers + o.writers > kMaxWorkers)
    return "--readers " + std::to_string(o.readers) + " and --writers " +
           std::to_string(o.writers) + ": at most " + std::to_string(kMaxWorkers) +
           " workers in all";
  // Reached when readers and writers fit by themselves, for instance 600 and 400, and 100 clients
  // push the total over 1024.
  if (int64_t(o.readers) + o.writers + o.load.clients > kMaxWorkers)
    return "--readers, --writers and --clients: at most " + std::to_string(kMaxWorkers) +
           " workers in all";
  // Goes in table order, not in the order typed, so the same set of options gets the same refusal
  // however it is arranged.
  for (const Option& opt : kOptions) {
    if (!given.has(opt)) continue;
    if (std::string refused = tableRules(opt, c, given); !refused.empty()) return refused;
  }
  // A second pass, so an option's own rule may rely on the table's rules holding for every option
  // given. "--clients 4" without --mix is told that it needs --mix before clientsRule looks at the
  // mix.
  for (const Option& opt : kOptions) {
    if (!given.has(opt) || opt.rule == nullptr) continue;
    if (std::string refused = opt.rule(c, given); !refused.empty()) return refused;
  }
  return "";
}

std::string optionsUsage() {
  std::string out;
  for (size_t line = 0; line < std::size(kUsageLines); ++line) {
    // Seven blanks, the width of "usage: ", so these lines stand under the program name in kUsage.
    out += "       ";
    out += kUsageLines[line].lead;
    for (const Option& o : kOptions) {
      if (o.usageLine != int(line)) continue;
      out += ' ';
      // A ready-made usage text is taken as it is, brackets included: "--check" has none, and that
      // of --clients also shows --mix, --scan-length and --client-rate. Otherwise the text is
      // built, as "[--readers R]" or, without a value, "[--cold]".
      if (!o.usage.empty()) {
        out += o.usage;
      } else {
        out += '[';
        out += o.name;
        if (!o.value.empty()) {
          out += ' ';
          out += o.value;
        }
        out += ']';
      }
    }
    out += kUsageLines[line].tail;
    out += '\n';
  }
  return out;
}

// `section` indexes kSections unchecked, so it must be from 0 to kHelpSections - 1.
std::string optionsHelp(int section) {
  const Section& s = kSections[section];
  std::string out(s.heading);
  for (const Option& o : kOptions) {
    if (o.section != section) continue;
    std::string line = "  ";
    line += o.name;
    if (!o.value.empty()) {
      line += ' ';
      line += o.value;
    }
    // Pads to the help column but leaves at least two blanks. With column 17, "  --readers R" is
    // 13 long and gets 4; "  --value-bytes B" is already 17 long and gets 2, so its first line
    // starts at 19 and the following ones at 17.
    line.append(line.size() + 2 > s.column ? 2 : s.column - line.size(), ' ');
    for (std::string_view rest = o.help;;) {
      const size_t nl = rest.find('\n');
      std::string text(rest.substr(0, nl));
      // Fills in the default's text, at most once per line of help: "(default {}; decimals
      // allowed)" becomes "(default 10; decimals allowed)" for --seconds.
      if (const size_t at = text.find("{}"); at != std::string::npos)
        text.replace(at, 2, o.byDefault);
      line += text;
      line += '\n';
      if (nl == std::string_view::npos) break;
      rest = rest.substr(nl + 1);
      // `line` collects all of the option's lines, so the indent is a fixed count of blanks here;
      // its size no longer tells the current column once a newline is in it.
      line.append(s.column, ' ');
    }
    out += line;
  }
  return out;
}

}  // namespace wrenmill
