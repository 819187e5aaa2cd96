// Start-up benchmark: time from the process start to the page's first painted frame, and the memory
// of the process with its web and network processes once idle, for the program and the bare shell
// in interleaved rounds (program, bare shell, program, ...), so both see the same machine.
// The time is taken under WebKitWebDriver (the only way in to the page's clock) but counted from the
// start of the measured process itself, so the driver's launch is not part of it. Each page marks
// its first frame itself ("tolvane-first-frame"); the program also marks the first frame of its own
// views ("tolvane-usable", ui/src/main.tsx). Both are taken under automation and again with the GPU
// compositor off, as a person runs it. The memory is taken from each program as a person starts it,
// without --automation, since automation keeps the GPU compositor on.
import { spawn } from "node:child_process";
import { loadavg } from "node:os";
import { freshDataHome, startApp, waitForPage } from "../tests/e2e/support/app.js";
import { children, commandName, median, processStartEpochMs, treeMemory } from "./procfs.js";
import { FLOOR, PROGRAM, besideFloor } from "./subjects.js";

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const MEMORY_RUNS = Number(process.env.BENCH_MEMORY_RUNS ?? 3);
const SETTLE_MS = 3000;
const SETTLE_LIMIT_MS = 30_000;
const MODES = [
  { label: "under automation", env: {} },
  { label: "compositor off (WEBKIT_DISABLE_COMPOSITING_MODE=1)", env: { WEBKIT_DISABLE_COMPOSITING_MODE: "1" } },
];
const MARKS = { program: ["tolvane-first-frame", "tolvane-usable"], "bare shell": ["tolvane-first-frame"] };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const subjects = [PROGRAM, ...(FLOOR ? [FLOOR] : [])];

async function timedRun(subject, env) {
  const app = await startApp({ binary: subject.binary, browserName: subject.browserName, env });
  try {
    const binaryName = subject.binary.split("/").pop().slice(0, 15);
    const pid = children(app.driverPid).find((child) => commandName(child) === binaryName);
    if (!pid) throw new Error(`${subject.label}: process not found`);
    const processStart = processStartEpochMs(pid);
    await waitForPage(app.browser);
    const seen = Date.now();
    const result = { seen: seen - processStart };
    for (const name of MARKS[subject.label]) {
      const at = await app.browser.executeAsync((markName, done) => {
        const poll = () => {
          const [mark] = performance.getEntriesByName(markName);
          if (mark) done(performance.timeOrigin + mark.startTime);
          else requestAnimationFrame(poll);
        };
        poll();
      }, name);
      result[name] = at - processStart;
    }
    const loadEnd = await app.browser.execute(() => {
      const [navigation] = performance.getEntriesByType("navigation");
      return performance.timeOrigin + navigation.loadEventEnd;
    });
    result.loadEnd = loadEnd - processStart;
    return result;
  } finally {
    await app.stop();
  }
}

// Starts a program as a person does and waits until its tree's memory has stopped growing.
async function idleMemory(subject) {
  const program = spawn(subject.binary, [], {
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
    throw new Error(`the memory of the ${subject.label} did not settle within ${SETTLE_LIMIT_MS} ms`);
  } finally {
    program.kill("SIGTERM");
    await exited;
  }
}

// The process's part in the tree: the program's own process first, then the engine's helpers.
function role(process, index) {
  if (index === 0) return "UI process";
  if (process.name.startsWith("WebKitWebProces")) return "web process";
  if (process.name.startsWith("WebKitNetworkPr")) return "network process";
  return process.name;
}

function memoryByRole(tree) {
  const byRole = new Map();
  tree.forEach((process, index) => {
    const entry = byRole.get(role(process, index)) ?? { rss: 0, pss: 0 };
    byRole.set(role(process, index), { rss: entry.rss + process.rss, pss: entry.pss + process.pss });
  });
  byRole.set("total", {
    rss: tree.reduce((sum, p) => sum + p.rss, 0),
    pss: tree.reduce((sum, p) => sum + p.pss, 0),
  });
  return byRole;
}

const loadBefore = loadavg()[0].toFixed(1);
// Rounds interleaved: each mode and each program take their turn within one round.
const times = new Map(MODES.map((mode) => [mode, new Map(subjects.map((s) => [s, []]))]));
for (let run = 0; run < RUNS; run++) {
  for (const mode of MODES) {
    for (const subject of subjects) times.get(mode).get(subject).push(await timedRun(subject, mode.env));
  }
}
const memory = new Map(subjects.map((s) => [s, []]));
for (let run = 0; run < MEMORY_RUNS; run++) {
  for (const subject of subjects) memory.get(subject).push(memoryByRole(await idleMemory(subject)));
}

console.log(`machine load average (1 min) at the start: ${loadBefore}, at the end: ${loadavg()[0].toFixed(1)}`);
const MiB = 1024;
const medianOf = (runs, key) => median(runs.map((r) => r[key]));
const all = (runs, key) => runs.map((r) => Math.round(r[key])).join(", ");
for (const mode of MODES) {
  const program = times.get(mode).get(PROGRAM);
  const floor = FLOOR ? times.get(mode).get(FLOOR) : null;
  const floorFrame = floor ? medianOf(floor, "tolvane-first-frame") : undefined;
  const frameGoal = mode.env.WEBKIT_DISABLE_COMPOSITING_MODE ? "<= 1.25 x" : "<= 1.5 x";
  console.log(`start-up ${mode.label}, medians of ${RUNS} interleaved rounds:`);
  console.log(`  process start -> first frame: ${besideFloor(medianOf(program, "tolvane-first-frame"), floorFrame, "ms", frameGoal)}`);
  console.log(`    all: program ${all(program, "tolvane-first-frame")}` + (floor ? `; bare shell ${all(floor, "tolvane-first-frame")}` : ""));
  console.log(`  process start -> page usable (sidebar, header, composer drawn)${floor ? ", beside the bare shell's first frame" : ""}: ` +
    besideFloor(medianOf(program, "tolvane-usable"), floorFrame, "ms", "<= 2 x"));
  console.log(`    all: program ${all(program, "tolvane-usable")}`);
  console.log(`  process start -> load event end: ${besideFloor(medianOf(program, "loadEnd"), floor && medianOf(floor, "loadEnd"), "ms")}`);
  console.log(`  process start -> WebDriver sees the rendered page: ${besideFloor(medianOf(program, "seen"), floor && medianOf(floor, "seen"), "ms")}`);
}

// Per process, the round whose total RSS is the median.
const medianRound = (rounds) => {
  const sorted = [...rounds].sort((a, b) => a.get("total").rss - b.get("total").rss);
  return sorted[Math.floor(sorted.length / 2)];
};
const programMemory = medianRound(memory.get(PROGRAM));
const floorMemory = FLOOR ? medianRound(memory.get(FLOOR)) : null;
console.log(`idle memory (settled for ${SETTLE_MS} ms), the median of ${MEMORY_RUNS} interleaved rounds by total RSS:`);
for (const [name, mine] of programMemory) {
  const theirs = floorMemory?.get(name);
  const figure = (m) => `RSS ${(m.rss / MiB).toFixed(1)} MB, PSS ${(m.pss / MiB).toFixed(1)} MB`;
  const difference = theirs ? `   bare shell ${figure(theirs)}   RSS ${((mine.rss - theirs.rss) / MiB).toFixed(1)} MB more` : "";
  const goal = name === "total" && theirs ? " (goal <= 40 MB more)" : "";
  console.log(`  ${name}: ${figure(mine)}${difference}${goal}`);
}
console.log(`    all totals: program RSS ${memory.get(PROGRAM).map((r) => (r.get("total").rss / MiB).toFixed(1)).join(", ")} MB` +
  (FLOOR ? `; bare shell RSS ${memory.get(FLOOR).map((r) => (r.get("total").rss / MiB).toFixed(1)).join(", ")} MB` : ""));
