// The case on demand: a workspace store of hundreds of megabytes, a rename, and a window
// manager's close 100 ms later. Prints, per round, whether the rename is on disk once the program has
// exited and how long the close took, beside a plain write and sync of the same bytes on this machine.
// Usage: bench/close/run
import { spawn } from "node:child_process";
import { closeSync, fsyncSync, mkdirSync, openSync, readFileSync, statSync, unlinkSync, writeSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { closeWindow, freshDataHome, restartApp, startApp } from "../../tests/e2e/support/app.js";
import { pressKeys, programWindow } from "../../tests/e2e/support/realInput.js";

const STORE_MB = Number(process.env.BENCH_STORE_MB ?? 200);
const RUNS = Number(process.env.BENCH_RUNS ?? 2);
const BUSY = process.env.BENCH_BUSY === "1";
const BUSY_LIMIT_MS = 60_000;
const CLOSE_AFTER_MS = Number(process.env.BENCH_CLOSE_AFTER_MS ?? 100);

const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function workspaceStore() {
  const text = "river stone lantern harbour meadow signal copper winter ledger tide ".repeat(30);
  const perWorkspace = 40 * (text.length + 60);
  const count = Math.max(1, Math.ceil((STORE_MB * 1_000_000) / perWorkspace));
  const workspaces = Array.from({ length: count }, (_, n) => ({
    id: String(1_700_000_000_000 + n),
    title: `Workspace ${n}`,
    messages: Array.from({ length: 40 }, (_, i) => ({ role: i % 2 === 0 ? "user" : "assistant", content: text })),
    createdAt: 1_700_000_000_000 + n,
    updatedAt: 1_700_000_000_000 + n,
    model: "",
    workspaceBlocks: [],
    files: [],
  }));
  return Buffer.from(JSON.stringify(workspaces));
}

/** A plain write and sync of the same bytes: the least any save of the store can take here. */
function plainWriteMs(folder, bytes) {
  const path = join(folder, "plain-write.tmp");
  const start = performance.now();
  const fd = openSync(path, "w");
  writeSync(fd, bytes);
  fsyncSync(fd);
  closeSync(fd);
  const took = performance.now() - start;
  unlinkSync(path);
  return took;
}

/** Bounded busy loops, one per core; they end by themselves after BUSY_LIMIT_MS at the latest. */
function loadEveryCore() {
  const loops = Array.from({ length: availableParallelism() }, () =>
    spawn(process.execPath, ["-e", `const end = Date.now() + ${BUSY_LIMIT_MS}; while (Date.now() < end);`], { stdio: "ignore" }),
  );
  return () => loops.forEach((loop) => loop.kill("SIGKILL"));
}

/** Waits until the store file has stopped changing: the start-up write-back is done. */
async function storeAtRest(path) {
  let last = "";
  for (let quiet = 0; quiet < 6; ) {
    await sleep(500);
    const stat = statSync(path);
    const now = `${stat.size}:${stat.mtimeMs}`;
    quiet = now === last ? quiet + 1 : 0;
    last = now;
  }
}

async function renameActiveWorkspace(browser, title) {
  await browser.execute(() => document.querySelector(".history-item.active .history-menu-btn").click());
  const input = await browser.$(".history-rename-input");
  await input.waitForExist({ timeout: 30_000 });
  await browser.execute(() => document.querySelector(".history-rename-input").select());
  await programWindow();
  await pressKeys(...[...title].map((c) => (c === " " ? "space" : c)));
  await browser.waitUntil(() => browser.execute((t) => document.querySelector(".history-rename-input")?.value === t, title), {
    timeout: 30_000,
  });
}

const home = freshDataHome();
const folder = join(home, "TolvaneLocal");
mkdirSync(folder, { recursive: true });
const store = workspaceStore();
const path = join(folder, "workspace_chats.json");
const write = openSync(path, "w");
writeSync(write, store);
closeSync(write);
console.log(`workspace store: ${(store.length / 1e6).toFixed(0)} MB; cores loaded while closing: ${BUSY ? "all" : "none"}`);
console.log(`plain write and sync of the same bytes: ${seconds(plainWriteMs(folder, store))}`);

let app = await startApp({ dataHome: home });
try {
  for (let round = 1; round <= RUNS; round += 1) {
    await app.browser.waitUntil(() => app.browser.execute(() => document.querySelector(".history-item.active") !== null), {
      timeout: 120_000,
    });
    await storeAtRest(path);
    const title = `Renamed round ${round}`;
    await renameActiveWorkspace(app.browser, title);
    const stopLoad = BUSY ? loadEveryCore() : () => {};
    let closeMs;
    try {
      await pressKeys("Return");
      await sleep(CLOSE_AFTER_MS);
      const start = performance.now();
      await closeWindow(app);
      closeMs = performance.now() - start;
    } finally {
      stopLoad();
    }
    const kept = readFileSync(path, "latin1").includes(`"title":"${title}"`);
    console.log(`round ${round}: rename ${kept ? "kept" : "LOST"}; close request to exit: ${seconds(closeMs)}`);
    if (round < RUNS) app = await restartApp(app);
  }
} finally {
  await app.stop();
}
