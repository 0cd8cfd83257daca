// The wrenmill workload written the way a Node.js user would, with
// better-sqlite3: same schema, statements, keys, values and settings, each
// statement its own implicit transaction, and the same five output lines.
//   node better_sqlite3_run.mjs <ram|durable> <N> [dir]
// Needs better-sqlite3 where Node finds it (NODE_PATH or node_modules).
// Keys are computed before each phase's timer (the harness's share made as
// small as it can be); every sample is one hrtime pair around a statement.
import { createRequire } from "node:module";
import path from "node:path";

const require = createRequire(import.meta.url);
const Database = require("better-sqlite3");

const [flavour, nArg, dirArg] = process.argv.slice(2);
const N = Number.parseInt(nArg ?? "", 10);
if (!flavour || !Number.isSafeInteger(N) || N < 0) {
  process.stderr.write("usage: node better_sqlite3_run.mjs <ram|durable> <N> [dir]\n");
  process.exit(2);
}
const durable = flavour === "durable";
const db = new Database(durable ? path.join(dirArg ?? ".", "bench.db") : ":memory:");
db.pragma("busy_timeout = 5000");
if (durable && db.pragma("journal_mode = WAL", { simple: true }) !== "wal") {
  process.stderr.write("peer: WAL not applied\n");
  process.exit(1);
}
db.pragma("locking_mode = NORMAL");
db.pragma(`synchronous = ${durable ? "FULL" : "NORMAL"}`);
db.exec(`
  CREATE TABLE buckets (id INTEGER PRIMARY KEY, tag TEXT NOT NULL UNIQUE);
  CREATE TABLE items (id INTEGER PRIMARY KEY, k INTEGER NOT NULL,
                      v INTEGER NOT NULL,
                      bucket INTEGER NOT NULL REFERENCES buckets(id));
  CREATE INDEX items_k ON items(k);
  CREATE INDEX items_bucket ON items(bucket);
  PRAGMA foreign_keys = ON;`);

const kmod = Math.max(1, Math.trunc(N / 10));
const itemValue = (i) => (i * 37) % 1000;
// The key sequence: 64-bit wrapping step, negated when negative.
function keys(seed, count) {
  const out = new Float64Array(count);
  let s = BigInt(seed);
  for (let i = 0; i < count; i++) {
    let t = BigInt.asIntN(64, s * 1103515245n + 12345n);
    s = t >= 0n ? t : BigInt.asIntN(64, -t);
    out[i] = Number(s % BigInt(kmod));
  }
  return out;
}

const per = new Float64Array(Math.max(N, 1));  // nanoseconds, reserved once
const now = process.hrtime.bigint;

function report(op, n, totalNs, count) {
  const sorted = per.subarray(0, count).sort();
  const pct = (p) => (count ? Math.trunc(sorted[Math.min(count - 1, Math.trunc((count * p) / 100))] / 1000) : 0);
  const us = Math.max(1, Math.trunc(totalNs / 1000));
  const tput = Math.trunc((n * 1e6) / us);
  process.stdout.write(`${op} ${n} ${tput} ${pct(50)} ${pct(99)}\n`);
}

const insB = db.prepare("INSERT INTO buckets(tag) VALUES(?)");
const insI = db.prepare("INSERT INTO items(k, v, bucket) VALUES(?, ?, ?)");

// seed
let bref = 0;
{
  let i = 1, b = 0, c = 0;
  const start = now();
  while (i <= N) {
    bref = Number(insB.run("b" + b).lastInsertRowid);
    b++;
    for (let j = 0; j < 100 && i <= N; j++, i++) {
      const t0 = now();
      insI.run(i % kmod, itemValue(i), bref);
      per[c++] = Number(now() - t0);
    }
  }
  report("seed", N, Number(now() - start), c);
}
// read
{
  const rd = db.prepare("SELECT v FROM items WHERE k = ? LIMIT 1").pluck();
  const nr = Math.trunc(N / 2), ks = keys(42, nr);
  const start = now();
  for (let i = 0; i < nr; i++) {
    const t0 = now();
    rd.get(ks[i]);
    per[i] = Number(now() - t0);
  }
  report("read", nr, Number(now() - start), nr);
}
// query
{
  const qr = db.prepare("SELECT v FROM items WHERE k = ?").pluck();
  const nq = Math.trunc(N / 10), ks = keys(7, nq);
  let rows = 0;
  const start = now();
  for (let i = 0; i < nq; i++) {
    const t0 = now();
    for (const _ of qr.iterate(ks[i])) rows++;
    per[i] = Number(now() - t0);
  }
  report("query", nq, Number(now() - start), nq);
  process.stdout.write(`query rows ${rows}\n`);
}
// write
{
  const up = db.prepare("UPDATE items SET v = v + 1 WHERE id = (SELECT id FROM items WHERE k = ? LIMIT 1)");
  const nw = Math.trunc(N / 2), ks = keys(99, Math.trunc(nw / 2));
  const start = now();
  for (let i = 0; i < nw; i++) {
    const t0 = now();
    if (i % 2) up.run(ks[(i - 1) / 2]);
    else insI.run(i + 2000000, itemValue(i), bref);
    per[i] = Number(now() - t0);
  }
  report("write", nw, Number(now() - start), nw);
}
db.close();
