// Start-up benchmark: time from starting the program to the page's first paint, and the resident
// memory of the program with its web processes once idle. Goals: < 0.5 s and < 150 MB.
// The program is started by WebKitWebDriver, so the time includes the driver's launch of it.
// WebKitGTK reports no paint timing, so the first paint is taken as the end of the page's load
// event, after which the first frame follows within one frame.
import { readFileSync, readdirSync } from "node:fs";
import { startApp, waitForPage } from "../tests/e2e/support/app.js";

const RUNS = 5;
const IDLE_MS = 3000;

function children(pid) {
  const result = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === pid) result.push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
  }
  return result;
}

function memoryKiB(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0);
  const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  return { pid, name, rss: field("Rss"), pss: field("Pss") };
}

// The program is the driver's child; its web and network processes are the program's children.
function programTree(driverPid) {
  const program = children(driverPid).find((pid) => readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("tolvane"));
  if (!program) throw new Error("program process not found");
  const tree = [program];
  for (let i = 0; i < tree.length; i++) tree.push(...children(tree[i]));
  return tree.map(memoryKiB);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const startTimes = [];
const paintTimes = [];
let memory = [];
for (let run = 0; run < RUNS; run++) {
  const started = Date.now();
  const app = await startApp();
  try {
    await waitForPage(app.browser);
    const paint = await app.browser.execute(() => {
      const [navigation] = performance.getEntriesByType("navigation");
      return navigation ? performance.timeOrigin + navigation.loadEventEnd : null;
    });
    if (paint === null) throw new Error("the web view reported no navigation timing");
    paintTimes.push(paint - started);
    startTimes.push(Date.now() - started);
    if (run === RUNS - 1) {
      await new Promise((resolve) => setTimeout(resolve, IDLE_MS));
      memory = programTree(app.driverPid);
    }
  } finally {
    await app.stop();
  }
}

console.log(`start-up: process start -> page loaded (first paint), median of ${RUNS}: ${median(paintTimes)} ms` +
  ` (all: ${paintTimes.join(", ")} ms; goal < 500 ms)`);
console.log(`start-up: process start -> WebDriver sees the rendered page, median: ${median(startTimes)} ms`);
const total = memory.reduce((sum, p) => ({ rss: sum.rss + p.rss, pss: sum.pss + p.pss }), { rss: 0, pss: 0 });
for (const p of memory) console.log(`  ${p.name} (${p.pid}): RSS ${(p.rss / 1024).toFixed(1)} MB, PSS ${(p.pss / 1024).toFixed(1)} MB`);
console.log(`idle memory after ${IDLE_MS} ms: RSS ${(total.rss / 1024).toFixed(1)} MB, ` +
  `PSS ${(total.pss / 1024).toFixed(1)} MB over ${memory.length} processes (goal < 150 MB)`);
