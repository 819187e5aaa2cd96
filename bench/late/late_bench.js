// Page calls answered long after they were made, as a person meets them: AI edits and translated
// questions whose model answers 12-30 s late, and the attach dialog left open 20 s. Starts the runs
// of both flows, several at once, each with its own program, model server and display
// (late_run.js), and prints per run whether the program lived through every round, then per flow
// how many runs it lived through.
// Usage: bench/late/run
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const RUNS = Number(process.env.BENCH_RUNS ?? 10);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 2);
const PARALLEL = Number(process.env.BENCH_PARALLEL ?? 6);
const BUSY = process.env.BENCH_BUSY === "1";
const FLOWS = (process.env.BENCH_FLOWS ?? "slow dialog").split(/\s+/).filter(Boolean);
// Each busy loop ends by itself after this long; a new one takes its place while runs remain.
const BUSY_LOOP_SECONDS = 300;
// The most a round may take before its run is ended: four calls of at most 30 s, or eight dialogs.
const ROUND_LIMIT_SECONDS = 420;

const here = dirname(fileURLToPath(import.meta.url));
const withXvfb = join(here, "../../tests/e2e/with-xvfb");
const folder = mkdtempSync(join(tmpdir(), "tolvane-late-bench-"));

function keepCoresBusy() {
  let stopped = false;
  const loops = new Set();
  const start = () => {
    if (stopped) return;
    const loop = spawn("timeout", [String(BUSY_LOOP_SECONDS), "sh", "-c", "while :; do :; done"], { stdio: "ignore" });
    loops.add(loop);
    loop.once("exit", () => {
      loops.delete(loop);
      start();
    });
  };
  for (let core = 0; core < availableParallelism(); core += 1) start();
  return () => {
    stopped = true;
    for (const loop of loops) loop.kill("SIGKILL");
  };
}

/** One run in its own folder, which is also its working folder: a crashed program leaves its core there. */
function runOnce(flow, number) {
  const runFolder = join(folder, `${flow}-${number}`);
  mkdirSync(runFolder);
  const limit = 120 + ROUNDS * ROUND_LIMIT_SECONDS;
  const child = spawn(
    "timeout",
    ["--kill-after=30", String(limit), withXvfb, process.execPath, join(here, "late_run.js"), flow, String(ROUNDS)],
    { cwd: runFolder, env: { ...process.env, TOLVANE_ARTIFACTS: runFolder }, stdio: ["ignore", "pipe", "pipe"] },
  );
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  return new Promise((resolve) => {
    child.once("exit", (code) => {
      writeFileSync(join(runFolder, "output.txt"), output);
      const line = output.split("\n").find((text) => text.startsWith("RESULT "));
      const result = line ? JSON.parse(line.slice("RESULT ".length)) : { flow, done: 0, alive: null, error: `the run ended with ${code} and no result` };
      const cores = readdirSync(runFolder).filter((name) => name.startsWith("core"));
      resolve({ ...result, flow, number, folder: runFolder, cores: cores.map((name) => join(runFolder, name)) });
    });
  });
}

const range = (values) => (values.length === 0 ? "-" : `${Math.min(...values)}-${Math.max(...values)}`);

function report(run) {
  const outcome =
    run.alive === false
      ? `CRASHED in round ${run.crashedAt}`
      : run.alive === null
        ? "NO RESULT"
        : `alive after ${run.done} of ${ROUNDS} rounds`;
  const parts = [
    `${run.flow} run ${run.number}: ${outcome}`,
    `load ${range(run.loads ?? [])}`,
    `start ${run.startS ?? "-"} s`,
    `answers ${range(run.callsS ?? [])} s after the call${run.flow === "dialog" ? "'s dialog was answered" : ""}`,
    `rounds ${(run.roundS ?? []).join(", ") || "-"} s`,
  ];
  if (run.delaysS?.length) parts.push(`server delays ${range(run.delaysS)} s`);
  if (run.error) parts.push(`error: ${run.error}`);
  if (run.cores.length) parts.push(`core: ${run.cores.join(" ")}`);
  console.log(parts.join("; "));
}

console.log(
  `${RUNS} runs of ${FLOWS.join(" and ")}, ${ROUNDS} rounds each, ${PARALLEL} at a time; cores busy: ${BUSY ? "all" : "none"}; load now ${loadavg()[0].toFixed(1)}`,
);
console.log(`run folders (program log, output, any core): ${folder}`);
const queue = [];
for (let number = 1; number <= RUNS; number += 1) for (const flow of FLOWS) queue.push([flow, number]);
const stopLoad = BUSY ? keepCoresBusy() : () => {};
const results = [];
const started = performance.now();
try {
  await Promise.all(
    Array.from({ length: Math.min(PARALLEL, queue.length) }, async () => {
      while (queue.length > 0) {
        const run = await runOnce(...queue.shift());
        report(run);
        results.push(run);
      }
    }),
  );
} finally {
  stopLoad();
}
console.log(`all runs took ${((performance.now() - started) / 60_000).toFixed(1)} min`);
for (const flow of FLOWS) {
  const runs = results.filter((run) => run.flow === flow);
  const alive = runs.filter((run) => run.alive === true);
  const failed = alive.filter((run) => run.error !== null).length;
  console.log(`${flow}: ${alive.length} of ${runs.length} runs alive${failed ? ` (${failed} of them with a failed step)` : ""}`);
}
if (results.some((run) => run.alive !== true)) process.exitCode = 1;
