// Start-up benchmark: time from the program's process start to the page's first painted frame, and
// the memory of the program with its web and network processes once idle. Goals: < 0.5 s, < 150 MB.
// The time is taken under WebKitWebDriver (the only way in to the page's clock) but counted from the
// start of the program's own process, so the driver's launch is not part of it. The page marks its
// first frame and the first frame of its own views itself ("tolvane-first-frame", "tolvane-usable",
// ui/src/main.tsx); both are taken under automation and again with the GPU compositor off, as a
// person runs it. The memory is taken from the program as a person starts it, without --automation,
// since automation keeps the GPU compositor on.
import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { loadavg } from "node:os";
import { BINARY, freshDataHome, startApp, waitForPage } from "../tests/e2e/support/app.js";

const RUNS = 5;
const SETTLE_MS = 3000;
const SETTLE_LIMIT_MS = 30_000;
const CLOCK_TICKS_PER_SECOND = 100;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function statFields(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  // Fields from the third on, after the parenthesised command name.
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

function children(pid) {
  const result = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (Number(statFields(entry)[1]) === pid) result.push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
  }
  return result;
}

// Wall-clock time (ms since the epoch) at which a process started, to within a clock tick.
function processStartEpochMs(pid) {
  const startTicks = Number(statFields(pid)[19]);
  const uptimeSeconds = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  return Date.now() - (uptimeSeconds - startTicks / CLOCK_TICKS_PER_SECOND) * 1000;
}

function memoryKiB(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0);
  const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  return { pid, name, rss: field("Rss"), pss: field("Pss") };
}

// The memory of a process and all its descendants; a short-lived helper that ends meanwhile is left out.
function treeMemory(root) {
  const tree = [root];
  for (let i = 0; i < tree.length; i++) tree.push(...children(tree[i]));
  return tree.flatMap((pid) => {
    try {
      return [memoryKiB(pid)];
    } catch {
      return [];
    }
  });
}

function programUnderDriver(driverPid) {
  const program = children(driverPid).find((pid) => readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("tolvane"));
  if (!program) throw new Error("program process not found");
  return program;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const round = (ms) => Math.round(ms);

async function timedRun(env = {}) {
  const app = await startApp({ env });
  try {
    const programStart = processStartEpochMs(programUnderDriver(app.driverPid));
    await waitForPage(app.browser);
    const seen = Date.now();
    const markTime = (name) =>
      app.browser.executeAsync((markName, done) => {
        const poll = () => {
          const [mark] = performance.getEntriesByName(markName);
          if (mark) done(performance.timeOrigin + mark.startTime);
          else requestAnimationFrame(poll);
        };
        poll();
      }, name);
    const firstFrame = await markTime("tolvane-first-frame");
    const usable = await markTime("tolvane-usable");
    const loadEnd = await app.browser.execute(() => {
      const [navigation] = performance.getEntriesByType("navigation");
      return performance.timeOrigin + navigation.loadEventEnd;
    });
    return {
      firstFrame: firstFrame - programStart,
      usable: usable - programStart,
      loadEnd: loadEnd - programStart,
      seen: seen - programStart,
    };
  } finally {
    await app.stop();
  }
}

// Starts the program as a person does and waits until the web process's memory has stopped growing.
async function idleMemory() {
  const program = spawn(BINARY, [], {
    env: { ...process.env, XDG_DATA_HOME: freshDataHome() },
    stdio: ["ignore", "ignore", "ignore"],
  });
  const exited = new Promise((resolve) => program.once("exit", resolve));
  try {
    const deadline = Date.now() + SETTLE_LIMIT_MS;
    let last = -1;
    let stableSince = Date.now();
    while (Date.now() < deadline) {
      await sleep(250);
      const tree = treeMemory(program.pid);
      const total = tree.length < 3 ? -1 : tree.reduce((sum, p) => sum + p.rss, 0);
      if (total < 0 || Math.abs(total - last) > 1024) {
        last = total;
        stableSince = Date.now();
      } else if (Date.now() - stableSince >= SETTLE_MS) {
        return tree;
      }
    }
    throw new Error(`the program's memory did not settle within ${SETTLE_LIMIT_MS} ms`);
  } finally {
    program.kill("SIGTERM");
    await exited;
  }
}

if (!BINARY) throw new Error("TOLVANE_BINARY is not set");
const loadBefore = loadavg()[0].toFixed(1);
const runs = [];
for (let run = 0; run < RUNS; run++) runs.push(await timedRun());
// As a person runs it: without automation the program draws without the GPU compositor.
const plainRuns = [];
for (let run = 0; run < RUNS; run++) plainRuns.push(await timedRun({ WEBKIT_DISABLE_COMPOSITING_MODE: "1" }));
const memory = await idleMemory();

const figures = (values) => {
  const rounded = values.map(round);
  return `${median(rounded)} ms (all: ${rounded.join(", ")} ms)`;
};
console.log(`machine load average (1 min) at the start: ${loadBefore}, at the end: ${loadavg()[0].toFixed(1)}`);
for (const [label, set] of [
  ["under automation", runs],
  ["compositor off (WEBKIT_DISABLE_COMPOSITING_MODE=1)", plainRuns],
]) {
  console.log(`start-up ${label}, medians of ${RUNS}:`);
  console.log(`  process start -> first frame of the page: ${figures(set.map((r) => r.firstFrame))}`);
  console.log(`  process start -> page usable (sidebar, header, composer drawn): ${figures(set.map((r) => r.usable))}`);
  console.log(`  process start -> load event end: ${median(set.map((r) => round(r.loadEnd)))} ms`);
  console.log(`  process start -> WebDriver sees the rendered page: ${median(set.map((r) => round(r.seen)))} ms`);
}
const total = memory.reduce((sum, p) => ({ rss: sum.rss + p.rss, pss: sum.pss + p.pss }), { rss: 0, pss: 0 });
for (const p of memory) console.log(`  ${p.name} (${p.pid}): RSS ${(p.rss / 1024).toFixed(1)} MB, PSS ${(p.pss / 1024).toFixed(1)} MB`);
console.log(`idle memory (settled for ${SETTLE_MS} ms): RSS ${(total.rss / 1024).toFixed(1)} MB, ` +
  `PSS ${(total.pss / 1024).toFixed(1)} MB over ${memory.length} processes (goal < 150 MB)`);
