// report.html in a real browser: each kind of report (timed, counted,
// concurrent, compare, gate), made by small real sweeps of WRENMILL_BIN and a
// compare of the committed fixtures, opened in headless Chromium (Debian's
// chromium, found on PATH or named by CHROMIUM) through puppeteer-core.
// Each page must load with no console error and no request beyond its own
// file, draw every chart with its series and legend, keep a series' colour
// when another is hidden, sort and filter its figures, and show the
// verdicts results.json (compare.json) records.
//
//   node report.test.mjs              the test (CTest runs it)
//   node report.test.mjs --paint F... time to first paint of report files
//
// Environment: WRENMILL_BIN (the binary to sweep), PYTHON (default
// python3), CHROMIUM (default: chromium on PATH), WRENMILL_SANITIZE (1:
// the binary has the sanitizers, which valgrind cannot run: no counted
// sweep).

import {spawnSync} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {fileURLToPath, pathToFileURL} from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const sweepDir = path.resolve(here, "..", "..");
const SWEEP = path.join(sweepDir, "wrenmill-sweep");
const FIXTURES = path.join(sweepDir, "tests", "fixtures");
const PYTHON = process.env.PYTHON || "python3";

function fail(line) {
  process.stderr.write(line + "\n");
  process.exit(1);
}

function onPath(name) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    const p = path.join(dir, name);
    try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* next */ }
  }
  return null;
}

let puppeteer;
try {
  puppeteer = (await import("puppeteer-core")).default;
} catch {
  fail(`report.test.mjs needs puppeteer-core: run npm ci in ${here}`);
}
const chromium = process.env.CHROMIUM || onPath("chromium");
if (!chromium) fail("report.test.mjs needs Chromium (Debian: apt-get install chromium), or CHROMIUM naming it");

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "wrenmill-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");  // root, as CI is
  // Debian's wrapper script prints a line of its own on standard error:
  // puppeteer reads only the DevTools line there, so it is ignored.
  const browser = await puppeteer.launch({executablePath: chromium, headless: false, args,
                                          pipe: true});
  return {browser, profile};
}

// A page opened and watched: its console errors, uncaught errors and every
// request it makes.
async function open(browser, file) {
  const page = await browser.newPage();
  const seen = {errors: [], requests: []};
  page.on("console", m => { if (m.type() === "error") seen.errors.push(m.text()); });
  page.on("pageerror", e => seen.errors.push(String(e)));
  page.on("request", r => seen.requests.push(r.url()));
  await page.goto(pathToFileURL(file).href, {waitUntil: "load"});
  await page.waitForSelector("body[data-drawn=yes]", {timeout: 10000});
  return {page, seen};
}

function run(args, what) {
  const res = spawnSync(PYTHON, [SWEEP, ...args], {encoding: "utf8"});
  if (res.status !== 0) fail(`${what}: wrenmill-sweep ${args.join(" ")} exited ${res.status}: ${res.stderr}`);
  return res.stdout;
}

const problems = [];
function check(ok, what) {
  if (!ok) problems.push(what);
}

// What the page shows, read in the browser.
async function drawn(page) {
  return page.evaluate(() => {
    const data = JSON.parse(document.getElementById("data").textContent);
    const charts = [...data.charts, ...data.timelines].map(c => {
      const svg = document.querySelector(`svg[data-chart="${c.id}"]`);
      const series = new Set(c.type === "dots" ? c.points.map(p => p.s) : c.lines.map(l => l.s));
      const groups = svg ? [...svg.querySelectorAll("g.series")] : [];
      const box = document.getElementById("chart-" + c.id);
      return {id: c.id, want: [...series].sort(), svg: !!svg,
              got: groups.map(g => Number(g.getAttribute("data-s"))).sort(),
              marks: c.type === "lines" ? c.lines.reduce((n, l) => n + l.marks.length, 0) : 0,
              drawnMarks: svg ? svg.querySelectorAll("path.mark").length : 0,
              empty: groups.filter(g => !g.querySelector("circle")).length,
              legend: box ? [...box.querySelectorAll(".legend button")].map(b => Number(b.getAttribute("data-s"))).sort() : [],
              titles: svg ? [...svg.querySelectorAll("circle.point")].slice(0, 3).map(x => [x.getAttribute("data-y"), x.textContent]) : []};
    });
    const sections = [...document.querySelectorAll("section")].map(s => s.id);
    const answer = [...document.querySelectorAll("#answer-table tbody tr")].map(tr => {
      const td = [...tr.cells].map(c => c.textContent);
      return {phase: td[4], figure: td[5], ratio: td[6], verdict: td.at(-2), meaning: td.at(-1)};
    });
    return {charts, sections, answer, series: data.series.length};
  });
}

function exact(v) {  // the hover's text of a figure: every digit recorded
  return v.toLocaleString("en-US", {maximumFractionDigits: 20});
}

async function checkPage(browser, kind, file, verdicts) {
  const {page, seen} = await open(browser, file);
  const own = pathToFileURL(file).href;
  check(seen.errors.length === 0, `${kind}: console errors: ${seen.errors.join("; ")}`);
  const others = seen.requests.filter(u => u !== own);
  check(others.length === 0, `${kind}: requests beyond its own file: ${others.join(", ")}`);
  const d = await drawn(page);
  check(d.sections.join(",") === "answer,differs,charts,figures,timelines,machine,commands",
        `${kind}: sections ${d.sections}`);
  check(d.charts.length > 0, `${kind}: no chart`);
  for (const c of d.charts) {
    check(c.svg, `${kind}: chart ${c.id} not drawn`);
    check(JSON.stringify(c.got) === JSON.stringify(c.want),
          `${kind}: chart ${c.id} draws series ${c.got}, its data has ${c.want}`);
    check(c.empty === 0, `${kind}: chart ${c.id} has a series without a point`);
    check(JSON.stringify(c.legend) === JSON.stringify(c.want),
          `${kind}: chart ${c.id}'s legend names ${c.legend}, its series are ${c.want}`);
    check(c.drawnMarks === c.marks, `${kind}: chart ${c.id} marks ${c.drawnMarks} checkpoints of ${c.marks}`);
    for (const [y, title] of c.titles)
      check(title.includes(exact(Number(y))), `${kind}: chart ${c.id}: hover "${title}" lacks ${y}`);
  }
  // Verdicts: the page's are the records'.
  if (verdicts) {
    check(d.answer.length === verdicts.length,
          `${kind}: the answer shows ${d.answer.length} rows, the records hold ${verdicts.length}`);
    const shown = new Set(d.answer.map(a => [a.phase, a.figure, a.ratio, a.verdict].join("|")));
    for (const v of verdicts) {
      const key = [v.phase, v.figure, v.ratio === null ? "-" : v.ratio.toFixed(4), v.verdict].join("|");
      check(shown.has(key), `${kind}: the answer lacks ${key}`);
    }
  }
  // Hiding a series keeps every other series' colour, and shows it again.
  const colours = () => page.evaluate(() => [...document.querySelectorAll("svg g.series")].map(g => [
    g.getAttribute("data-s"), g.style.display, [...g.querySelectorAll("circle")].map(c => c.getAttribute("fill")).join()]));
  const before = await colours();
  const first = d.charts[0];
  await page.click(`#chart-${first.id} .legend button[data-s="${first.want[0]}"]`);
  const after = await colours();
  for (let i = 0; i < before.length; i++) {
    const hid = Number(after[i][0]) === first.want[0];
    check(hid ? after[i][1] === "none" : after[i][1] === "", `${kind}: legend click hid the wrong series`);
    check(after[i][2] === before[i][2], `${kind}: a series changed colour when another was hidden`);
  }
  const off = await page.$eval(`#chart-${first.id} .legend button[data-s="${first.want[0]}"]`, b => b.className);
  check(off.includes("off"), `${kind}: the hidden series' legend entry is not marked`);
  await page.click(`#chart-${first.id} .legend button[data-s="${first.want[0]}"]`);
  check(JSON.stringify(await colours()) === JSON.stringify(before), `${kind}: a second click did not show the series again`);
  // Sorting by a numeric column, both ways, and filtering by series.
  const column = await page.$$eval("#figures-table thead th", ths => ths.findIndex(t => t.getAttribute("data-type") === "num"));
  check(column >= 0, `${kind}: the figures have no numeric column`);
  const values = () => page.$$eval(`#figures-table tbody tr`, (rows, i) => rows.map(r => r.cells[i].getAttribute("data-v")).filter(v => v !== "").map(Number), column);
  const header = `#figures-table thead th:nth-child(${column + 1})`;
  await page.click(header);
  const up = await values();
  check(up.length > 0 && up.every((v, i) => i === 0 || up[i - 1] <= v), `${kind}: not sorted ascending: ${up}`);
  await page.click(header);
  const down = await values();
  check(down.every((v, i) => i === 0 || down[i - 1] >= v), `${kind}: not sorted descending: ${down}`);
  const rows = await page.$$eval("#figures-table tbody tr", r => r.map(x => x.getAttribute("data-s")));
  const pick = rows[rows.length - 1];
  await page.select("#filter", pick);
  const visible = await page.$$eval("#figures-table tbody tr", r => r.filter(x => x.style.display !== "none").map(x => x.getAttribute("data-s")));
  check(visible.length === rows.filter(s => s === pick).length && visible.every(s => s === pick),
        `${kind}: filtering by series ${pick} shows ${visible}`);
  await page.select("#filter", "");
  const all = await page.$$eval("#figures-table tbody tr", r => r.filter(x => x.style.display !== "none").length);
  check(all === rows.length, `${kind}: every series again shows ${all} of ${rows.length} rows`);
  await page.close();
}

async function paint(browser, file) {
  const {page} = await open(browser, file);
  // The first contentful paint, and when the page's script had drawn
  // everything (charts, table), in ms from the start of navigation.
  const ms = await page.evaluate(async () => {
    await new Promise(r => requestAnimationFrame(() => setTimeout(r, 100)));
    const p = performance.getEntriesByType("paint").find(e => e.name === "first-contentful-paint");
    return [p ? p.startTime : NaN, Number(document.body.getAttribute("data-drawn-ms"))];
  });
  await page.close();
  return ms;
}

const {browser, profile} = await launch();
try {
  if (process.argv[2] === "--paint") {
    for (const f of process.argv.slice(3)) {
      const got = [];
      for (let i = 0; i < 5; i++) got.push(await paint(browser, f));
      const median = k => got.map(x => x[k]).sort((a, b) => a - b)[2].toFixed(0);
      console.log(`${f}: ${fs.statSync(f).size} bytes; of 5 loads, median first contentful ` +
                  `paint ${median(0)} ms, everything drawn ${median(1)} ms`);
    }
  } else {
    const BIN = process.env.WRENMILL_BIN;
    if (!BIN) fail("report.test.mjs needs WRENMILL_BIN, the binary to sweep");
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "wrenmill-report-"));
    try {
      const common = ["--binary", BIN, "--dir", tmp, "--warmup", "0", "--seed", "1"];
      run([...common, "--flavours", "durable", "--settings", "WAL/FULL,WAL/NORMAL", "--n", "200",
           "--repeat", "6", "--out", path.join(tmp, "timed")], "timed");
      // valgrind cannot run a binary built with the sanitizers (as the
      // Python suite's counted tests, this one is skipped there).
      const counted = process.env.WRENMILL_SANITIZE !== "1";
      if (counted)
        run([...common, "--measure", "instructions", "--flavours", "durable", "--settings",
             "WAL/FULL,WAL/NORMAL", "--n", "100", "--out", path.join(tmp, "counted")], "counted");
      else
        console.log("counted: skipped: valgrind cannot run a binary built with the sanitizers");
      run([...common, "--flavours", "durable", "--readers", "1,2", "--writers", "1", "--seconds",
           "0.4", "--run-warmup", "0", "--interval", "0.1", "--checkpointer", "passive:0.1",
           "--n", "200", "--repeat", "1", "--out", path.join(tmp, "concurrent")], "concurrent");
      run(["compare", path.join(FIXTURES, "results_a.json"), path.join(FIXTURES, "results_b.json"),
           "--out", path.join(tmp, "compare")], "compare");
      // An A/A gate of the binary against itself: its page shows gate.json's verdicts.
      run(["gate", "--baseline", BIN, "--candidate", BIN, "--allow-same", "--dir", tmp,
           "--warmup", "0", "--seed", "1", "--flavours", "ram", "--n", "200",
           "--measure", counted ? "instructions" : "time", "--budget", "60",
           "--out", path.join(tmp, "gate")], "gate");
      const json = f => JSON.parse(fs.readFileSync(path.join(tmp, f), "utf8"));
      const ratios = doc => doc.ratios.map(r => ({phase: r.phase, ratio: r.ratio,
        figure: doc.context.measure === "instructions" ? "instructions/op" : "throughput",
        verdict: r.stands_out === null ? "cannot tell" : r.stands_out ? "yes" : "no"}));
      const cases = [
        ["timed", ratios(json("timed/results.json"))],
        ...(counted ? [["counted", ratios(json("counted/results.json"))]] : []),
        ["concurrent", null],
        ["compare", json("compare/compare.json").verdicts.map(v => ({
          phase: v.phase, ratio: v.ratio, verdict: v.verdict,
          figure: v.figure.replace("_per_op", "/op")}))],
        ["gate", json("gate/gate.json").figures.map(f => ({
          phase: f.workload ?? f.role, ratio: f.ratio, verdict: f.verdict, figure: f.figure}))]];
      for (const [kind, verdicts] of cases) {
        const file = path.join(tmp, kind, "report.html");
        check(fs.existsSync(file), `${kind}: no report.html`);
        if (verdicts) check(verdicts.length > 0, `${kind}: no verdict recorded`);
        await checkPage(browser, kind, file, verdicts);
        console.log(`${kind}: checked ${file}`);
      }
      const conc = json("concurrent/results.json");
      check(conc.runs.some(r => r.concurrent.intervals.some(x => x.checkpoints > 0)),
            "concurrent: no interval with a checkpoint to mark");
    } finally {
      fs.rmSync(tmp, {recursive: true, force: true});
    }
    if (problems.length) fail(problems.join("\n"));
    console.log("every report checked");
  }
} finally {
  await browser.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
