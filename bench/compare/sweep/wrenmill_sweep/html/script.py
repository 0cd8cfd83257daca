"""report.html's own style and script: the charts drawn as SVG from the
page's data, every point's exact values in its hover title, a legend per
chart whose click hides or shows a series everywhere (its colour kept),
and tables that sort by any column and filter by series. No library."""

STYLE = """
body{font:14px/1.4 system-ui,sans-serif;margin:1.5em auto;max-width:1200px;padding:0 1em;
color:#222}
h1 small{font-weight:normal;color:#666;font-size:60%}
h2{border-bottom:1px solid #ccc;margin-top:2em}
table{border-collapse:collapse;margin:.5em 0;font-size:13px}
th,td{border:1px solid #ddd;padding:2px 6px;text-align:left;vertical-align:top}
td.n{text-align:right;font-variant-numeric:tabular-nums}
table.sortable th{cursor:pointer;background:#f4f4f4;user-select:none}
th[aria-sort=ascending]::after{content:" \\25b2"}
th[aria-sort=descending]::after{content:" \\25bc"}
.sw{display:inline-block;width:10px;height:10px;margin-right:5px;border-radius:2px}
tr.regression td.dir,td.dir.regression{background:#fbdada;font-weight:bold}
tr.improvement td.dir,td.dir.improvement{background:#d9f2d9}
.headline{font-size:120%;font-weight:bold}
.legend button{border:1px solid #ccc;background:#fff;margin:2px;padding:2px 6px;cursor:pointer;
font:inherit;font-size:12px;text-align:left;max-width:100%;white-space:normal}
.legend button.off{opacity:.45;text-decoration:line-through}
#chart-list,#timeline-list{display:flex;flex-wrap:wrap;gap:0 16px}
.chart{margin:1em 0;width:590px}
.chart h3{font-size:14px;margin:.2em 0}
svg text{font:11px system-ui,sans-serif}
pre,code{white-space:pre-wrap;word-break:break-all;font-size:12px}
pre{background:#f6f6f6;padding:.5em}
.note{color:#555}.warn{color:#a00;font-weight:bold}
dt{font-weight:bold}dd{margin:0 0 .4em 1em;word-break:break-word}
"""

SCRIPT = r"""
"use strict";
const D = JSON.parse(document.getElementById("data").textContent);
const hidden = new Set();
const NS = "http://www.w3.org/2000/svg";
function fmt(v) {
  if (v === null || v === undefined) return "-";
  if (typeof v !== "number") return String(v);
  if (Math.abs(v) >= 100) return Math.round(v).toLocaleString("en-US");
  return String(Number(v.toPrecision(4)));
}
// A figure exactly as recorded, with separators: the hover's text.
function exact(v) {
  return v === null ? "-" : v.toLocaleString("en-US", {maximumFractionDigits: 20});
}
function el(name, attrs, parent) {
  const x = document.createElementNS(NS, name);
  for (const k in attrs) x.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(x);
  return x;
}
function html(name, attrs, parent, text) {
  const x = document.createElement(name);
  for (const k in attrs) x.setAttribute(k, attrs[k]);
  if (text !== undefined) x.textContent = text;
  if (parent) parent.appendChild(x);
  return x;
}
function colour(s) { return D.series[s] ? D.series[s].colour : "#000"; }
function name(s) { return D.series[s] ? D.series[s].name : "?"; }
// An axis: [lo, hi] holding every value, ticks, and v -> position.
function axis(values, log, from0, a, b) {
  let lo = Math.min(...values), hi = Math.max(...values);
  if (log) {
    lo = Math.max(lo, 1e-9); hi = Math.max(hi, lo);
    let l = Math.floor(Math.log10(lo) * 4) / 4, h = Math.ceil(Math.log10(hi) * 4) / 4;
    if (h - l < 0.5) { l -= 0.25; h += 0.25; }
    const ticks = [];
    const steps = h - l > 2 ? [1] : [1, 2, 5];
    for (let d = Math.floor(l); d <= Math.ceil(h); d++)
      for (const m of steps) { const t = m * Math.pow(10, d);
        if (Math.log10(t) >= l - 1e-9 && Math.log10(t) <= h + 1e-9) ticks.push(t); }
    if (ticks.length < 3) {  // less than a decade: evenly spaced ticks within it
      ticks.length = 0;
      const a0 = Math.pow(10, l), b0 = Math.pow(10, h), raw = (b0 - a0) / 5;
      const mag = Math.pow(10, Math.floor(Math.log10(raw)));
      const step = [1, 2, 5, 10].map(x => x * mag).find(x => x >= raw);
      for (let t = Math.ceil(a0 / step) * step; t <= b0; t += step) ticks.push(Number(t.toPrecision(12)));
    }
    return {ticks, pos: v => a + (b - a) * (Math.log10(Math.max(v, 1e-9)) - l) / (h - l)};
  }
  if (from0) lo = Math.min(lo, 0);
  if (hi === lo) { hi = lo + 1; }
  const raw = (hi - lo) / 5, mag = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map(x => x * mag).find(x => x >= raw);
  lo = Math.floor(lo / step) * step; hi = Math.ceil(hi / step) * step;
  const ticks = [];
  for (let t = lo; t <= hi + step / 2; t += step) ticks.push(Number(t.toPrecision(12)));
  return {ticks, pos: v => a + (b - a) * (v - lo) / (hi - lo)};
}
function seriesOf(c) {
  const s = new Set();
  if (c.type === "dots") c.points.forEach(p => s.add(p.s)); else c.lines.forEach(l => s.add(l.s));
  return [...s].sort((x, y) => x - y);
}
function legend(c, box) {
  const div = html("div", {"class": "legend", "data-legend": c.id}, box);
  const names = c.type === "lines" ? c.lines : seriesOf(c).map(s => ({s, name: name(s)}));
  const seen = new Set();
  for (const l of names) {
    if (seen.has(l.s)) continue;
    seen.add(l.s);
    const b = html("button", {"type": "button", "data-s": l.s}, div);
    const sw = html("span", {"class": "sw"}, b);
    sw.style.background = colour(l.s);
    b.appendChild(document.createTextNode(c.type === "lines" ? name(l.s) : l.name));
    b.addEventListener("click", () => toggle(l.s));
  }
}
function toggle(s) {
  if (hidden.has(s)) hidden.delete(s); else hidden.add(s);
  document.querySelectorAll("[data-s]").forEach(x => {
    if (x.closest("svg") || x.closest(".legend")) {
      const off = hidden.has(Number(x.getAttribute("data-s")));
      if (x.tagName === "BUTTON") x.classList.toggle("off", off);
      else x.style.display = off ? "none" : "";
    }
  });
}
const W = 580, H = 300, M = {l: 70, r: 15, t: 10, b: 60};
function frame(c, box, yvals, xlabels) {
  if (c.log && Math.min(...yvals) <= 0) c.log = false;  // no logarithm of 0
  const svg = el("svg", {width: W, height: H, viewBox: `0 0 ${W} ${H}`, "data-chart": c.id,
                         role: "img"}, box);
  const ya = axis(yvals, c.log, !c.log, H - M.b, M.t);
  for (const t of ya.ticks) {
    const y = ya.pos(t);
    el("line", {x1: M.l, x2: W - M.r, y1: y, y2: y, stroke: "#eee"}, svg);
    el("text", {x: M.l - 5, y: y + 4, "text-anchor": "end"}, svg).textContent = fmt(t);
  }
  el("text", {x: 12, y: H / 2, transform: `rotate(-90 12 ${H / 2})`, "text-anchor": "middle"},
     svg).textContent = c.unit + (c.log ? " (log scale)" : "");
  el("rect", {x: M.l, y: M.t, width: W - M.l - M.r, height: H - M.t - M.b, fill: "none",
              stroke: "#999"}, svg);
  return {svg, ya};
}
function tip(node, text) { el("title", {}, node).textContent = text; }
function dots(c, box) {
  const vals = [];
  c.points.forEach(p => { vals.push(p.y); if (p.lo !== null) vals.push(p.lo, p.hi); });
  if (c.ref) vals.push(c.ref);
  const {svg, ya} = frame(c, box, vals);
  const ss = seriesOf(c), gw = (W - M.l - M.r) / c.groups.length;
  c.groups.forEach((g, i) => {
    const x = M.l + gw * (i + 0.5);
    el("text", {x, y: H - M.b + 16, "text-anchor": "middle"}, svg).textContent = g;
    if (i) el("line", {x1: M.l + gw * i, x2: M.l + gw * i, y1: M.t, y2: H - M.b, stroke: "#eee"}, svg);
  });
  if (c.ref) { const y = ya.pos(c.ref);
    el("line", {x1: M.l, x2: W - M.r, y1: y, y2: y, stroke: "#444", "stroke-dasharray": "4 3"}, svg); }
  for (const s of ss) {
    const g = el("g", {"class": "series", "data-s": s}, svg);
    const off = ss.length > 1 ? (ss.indexOf(s) / (ss.length - 1) - 0.5) * gw * 0.6 : 0;
    for (const p of c.points.filter(p => p.s === s)) {
      const x = M.l + gw * (p.g + 0.5) + off;
      const t = `${name(s)}\n${c.groups[p.g]}: ${exact(p.y)} ${c.unit}` +
        (p.lo !== null ? ` [${exact(p.lo)} to ${exact(p.hi)}]` : "") + (p.tip ? `\n${p.tip}` : "");
      if (p.lo !== null) {
        const w = el("line", {x1: x, x2: x, y1: ya.pos(p.lo), y2: ya.pos(p.hi), stroke: colour(s),
                              "stroke-width": 2}, g);
        tip(w, t);
      }
      const d = el("circle", {cx: x, cy: ya.pos(p.y), r: 5, fill: colour(s), "class": "point",
                              "data-y": p.y}, g);
      tip(d, t);
    }
  }
}
function lines(c, box) {
  const ys = [], xs = [];
  c.lines.forEach(l => l.points.forEach(p => {
    if (p[1] === null) return; ys.push(p[1]); xs.push(p[0]);
    if (p[2] !== null) ys.push(p[2], p[3]); }));
  c.lines.forEach(l => l.marks.forEach(m => xs.push(m)));
  if (!ys.length) return;
  const {svg, ya} = frame(c, box, ys);
  const xa = axis(xs, false, true, M.l + 5, W - M.r - 5);
  for (const t of xa.ticks)
    el("text", {x: xa.pos(t), y: H - M.b + 16, "text-anchor": "middle"}, svg).textContent = fmt(t);
  el("text", {x: (M.l + W) / 2, y: H - 15, "text-anchor": "middle"}, svg).textContent = c.xlabel;
  for (const l of c.lines) {
    const g = el("g", {"class": "series", "data-s": l.s}, svg);
    const pts = l.points.filter(p => p[1] !== null);
    el("polyline", {points: pts.map(p => `${xa.pos(p[0])},${ya.pos(p[1])}`).join(" "),
                    fill: "none", stroke: colour(l.s), "stroke-width": 1.5}, g);
    for (const p of pts) {
      const t = `${l.name}\n${c.xlabel} ${exact(p[0])}: ${exact(p[1])} ${c.unit}` +
        (p[2] !== null ? ` (lowest ${exact(p[2])}, highest ${exact(p[3])})` : "");
      if (p[2] !== null)
        tip(el("line", {x1: xa.pos(p[0]), x2: xa.pos(p[0]), y1: ya.pos(p[2]), y2: ya.pos(p[3]),
                        stroke: colour(l.s)}, g), t);
      tip(el("circle", {cx: xa.pos(p[0]), cy: ya.pos(p[1]), r: 3, fill: colour(l.s),
                        "class": "point", "data-y": p[1]}, g), t);
    }
    for (const m of l.marks) {
      const x = xa.pos(m);
      tip(el("path", {d: `M${x - 5},${M.t + 2} L${x + 5},${M.t + 2} L${x},${M.t + 11} Z`,
                      fill: colour(l.s), "class": "mark"}, g),
          `${l.name}\ncheckpoint in the interval starting at ${fmt(m)} s`);
      el("line", {x1: x, x2: x, y1: M.t + 11, y2: H - M.b, stroke: colour(l.s),
                  "stroke-dasharray": "2 4", "stroke-opacity": 0.6}, g);
    }
  }
}
function draw(list, box) {
  for (const c of list) {
    const div = html("div", {"class": "chart", id: "chart-" + c.id}, box);
    html("h3", {}, div, c.title);
    if (c.note) html("p", {"class": "note"}, div, c.note);
    legend(c, div);
    (c.type === "dots" ? dots : lines)(c, div);
  }
}
function cellValue(td) {
  const v = td.getAttribute("data-v");
  return v !== null && v !== "" ? Number(v) : (v === "" ? -Infinity : td.textContent);
}
function sortable(table) {
  const ths = table.querySelectorAll("thead th");
  ths.forEach((th, i) => th.addEventListener("click", () => {
    const asc = th.getAttribute("aria-sort") !== "ascending";
    ths.forEach(x => x.removeAttribute("aria-sort"));
    th.setAttribute("aria-sort", asc ? "ascending" : "descending");
    const body = table.tBodies[0];
    const rows = [...body.rows];
    rows.sort((a, b) => {
      const x = cellValue(a.cells[i]), y = cellValue(b.cells[i]);
      const r = typeof x === "number" && typeof y === "number" ? x - y :
        String(x).localeCompare(String(y), "en", {numeric: true});
      return asc ? r : -r;
    });
    rows.forEach(r => body.appendChild(r));
  }));
}
function figures() {
  const t = D.table, table = document.getElementById("figures-table");
  if (!t || !table) return;
  const head = html("thead", {}, table), tr = html("tr", {}, head);
  t.columns.forEach(c => html("th", {"data-type": c[1]}, tr, c[0]));
  const body = html("tbody", {}, table);
  for (const r of t.rows) {
    const row = html("tr", {"data-s": r.s}, body);
    r.cells.forEach((v, i) => {
      const num = t.columns[i][1] === "num";
      const td = html("td", num ? {"class": "n", "data-v": v === null ? "" : v} : {}, row);
      if (i === 0) {
        const sw = html("span", {"class": "sw"}, td);
        sw.style.background = colour(r.s);
      }
      td.appendChild(document.createTextNode(t.columns[i][1] === "num" ? fmt(v) : v));
    });
  }
  const sel = document.getElementById("filter");
  D.series.forEach((s, i) => {
    if (t.rows.some(r => r.s === i)) html("option", {value: i}, sel, s.name);
  });
  const shown = document.getElementById("shown");
  const count = () => {
    const n = [...body.rows].filter(r => r.style.display !== "none").length;
    shown.textContent = n + " of " + t.rows.length + " rows";
  };
  sel.addEventListener("change", () => {
    [...body.rows].forEach(r => {
      r.style.display = sel.value === "" || r.getAttribute("data-s") === sel.value ? "" : "none";
    });
    count();
  });
  count();
}
function pageLegend() {
  const box = document.getElementById("legend");
  if (!box) return;
  D.series.forEach((s, i) => {
    const b = html("button", {"type": "button", "data-s": i}, box);
    const sw = html("span", {"class": "sw"}, b);
    sw.style.background = s.colour;
    b.appendChild(document.createTextNode(s.name));
    b.addEventListener("click", () => toggle(i));
  });
  if (D.series.length)
    html("span", {"class": "note"}, box, " (click a series to hide or show it in every chart)");
}
pageLegend();
draw(D.charts, document.getElementById("chart-list"));
const tl = document.getElementById("timeline-list");
if (tl) draw(D.timelines, tl);
figures();
document.querySelectorAll("table.sortable").forEach(sortable);
document.body.setAttribute("data-drawn-ms", performance.now().toFixed(1));
document.body.setAttribute("data-drawn", "yes");
"""
