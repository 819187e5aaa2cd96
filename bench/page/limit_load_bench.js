// Files at the text limit attached again and again in the real window while every core is busy: a
// 16 MiB file of NUL bytes and a 16 MiB ordinary text, each copy a new path so that every round
// reads, cuts, stores and embeds the whole file. Prints, per round, how each row ended and how long
// it took, beside the same rounds on the machine as it was before the load started, and whether the
// program was still there at the end. Bounded: the busy loops stop by themselves.
// Usage: bench/page/run limit   (BENCH_ROUNDS, BENCH_LOAD_SECONDS, BENCH_BUSY_LOOPS to change them)
import { spawn } from "node:child_process";
import { cpus } from "node:os";
import { mkdirSync, mkdtempSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshDataHome, startApp } from "../../tests/e2e/support/app.js";
import { waitForSettled } from "../../tests/e2e/support/chatPage.js";
import { answerOpenDialog } from "../../tests/e2e/support/fileDialog.js";
import { startFront, startModelServer } from "../../tests/e2e/support/modelServer.js";

const MODEL = "qwen3:8b";
const LIMIT_BYTES = 16 * 1024 * 1024;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const LOAD_SECONDS = Number(process.env.BENCH_LOAD_SECONDS ?? 600);
const BUSY_LOOPS = Number(process.env.BENCH_BUSY_LOOPS ?? cpus().length);
const ROW_LIMIT_MS = 300_000;

const ms = (value) => `${value.toFixed(0)} ms`;

function ordinaryText(bytes) {
  const words = ["river", "stone", "lantern", "harbour", "meadow", "signal", "copper", "winter", "ledger", "tide"];
  const lines = [];
  let size = 0;
  for (let n = 0; size < bytes; n += 1) {
    const line = `${Array.from({ length: 11 }, (_, i) => words[(n * 7 + i * 3) % words.length]).join(" ")}\n`;
    lines.push(line);
    size += line.length;
  }
  return lines.join("").slice(0, bytes);
}

/** One pair of files per round, each with a name of its own, since every row stays in the list. */
function fixtures(label, rounds) {
  const folder = mkdtempSync(join(tmpdir(), "tolvane-limit-bench-"));
  const text = ordinaryText(LIMIT_BYTES);
  const files = [];
  for (let round = 1; round <= rounds; round += 1) {
    const zeros = join(folder, `zeros ${label}${round}.txt`);
    writeFileSync(zeros, "");
    truncateSync(zeros, LIMIT_BYTES);
    const words = join(folder, `words ${label}${round}.txt`);
    writeFileSync(words, text);
    files.push([zeros, words]);
  }
  return files;
}

/** One bounded busy loop per core; each ends by itself after `seconds`. */
function startLoad(count, seconds) {
  return Array.from({ length: count }, () =>
    spawn("timeout", [String(seconds), "sh", "-c", "while :; do :; done"], { stdio: "ignore" }),
  );
}

const fileRows = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll(".ws-file-item")].map((item) => ({
      name: item.querySelector(".ws-file-name").textContent,
      status: item.querySelector(".ws-file-status")?.textContent ?? null,
    })),
  );

const ended = (status) => /^(Ready|Failed|No readable text)/.test(status ?? "");

/** Attaches the paths and waits until each row has ended; gives each row's end and its time. */
async function round(browser, paths) {
  const started = performance.now();
  for (const path of paths) {
    await browser.execute(() => document.querySelector(".ws-attach-btn").click());
    await answerOpenDialog(path);
  }
  const names = paths.map((path) => path.slice(path.lastIndexOf("/") + 1));
  const endedAt = {};
  let rows = [];
  while (performance.now() - started < ROW_LIMIT_MS) {
    rows = await fileRows(browser);
    for (const name of names) {
      const row = rows.find((r) => r.name === name);
      if (row && ended(row.status) && endedAt[name] === undefined) endedAt[name] = performance.now() - started;
    }
    if (names.every((name) => endedAt[name] !== undefined)) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return names.map((name) => ({
    name,
    status: rows.find((r) => r.name === name)?.status ?? "(no row)",
    after: endedAt[name],
  }));
}

async function rounds(browser, files, label) {
  console.log(`  ${label}`);
  for (const paths of files) {
    for (const row of await round(browser, paths)) {
      console.log(`    ${row.name}: ${row.status}${row.after === undefined ? " (not ended)" : ` after ${ms(row.after)}`}`);
    }
  }
}

const home = freshDataHome();
mkdirSync(join(home, "TolvaneLocal"), { recursive: true });
const workspace = { id: "1", title: "Bench", model: MODEL, messages: [], createdAt: 1, updatedAt: 1, workspaceBlocks: [], files: [] };
writeFileSync(join(home, "TolvaneLocal", "workspace_chats.json"), JSON.stringify([workspace]));

const quiet = fixtures("reference ", 1);
const loaded = fixtures("", ROUNDS);
// Short vectors: the rounds are about the files' way through the window, not the embedding.
const server = await startModelServer({ models: [MODEL, "nomic-embed-text:latest"], chat_answer: "Noted.", embedding_dims: 8 });
const front = await startFront(server.port);
const app = await startApp({ dataHome: home, env: { TOLVANE_MODEL_SERVER: front.address } });
let load = [];
try {
  const { browser } = app;
  await waitForSettled(browser);
  console.log(`files at the text limit (16 MiB of NUL bytes, 16 MiB of words), ${ROUNDS} rounds under load`);
  await rounds(browser, quiet, "reference: one round on the machine as it was");
  load = startLoad(BUSY_LOOPS, LOAD_SECONDS);
  await rounds(browser, loaded, `under ${BUSY_LOOPS} busy loops (at most ${LOAD_SECONDS} s)`);
  const alive = await browser.execute(() => document.querySelectorAll(".ws-file-item").length).then(
    () => true,
    () => false,
  );
  console.log(`  program alive at the end: ${alive ? "yes" : "no"}  goal: yes`);
} catch (error) {
  console.error(app.stderr().slice(-3000));
  throw error;
} finally {
  for (const loop of load) loop.kill();
  await app.stop();
  await front.stop();
  await server.stop();
}
