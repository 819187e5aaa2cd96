// Attached files in the real window: text and PDF files attached through the real GTK open dialog
// (answered with keystrokes), indexed with real Poppler and tesseract against the fake model
// server, drawn on by a question; a file removed during its OCR; a restart that restores the files
// from the index. Files that are not what they seem (a named pipe, a text too large) fail in their
// rows without holding the queue, and removing a file whose embedding gets no answer frees it. A text
// file is indexed exactly as it is stored, a leading byte order mark included.
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, truncateSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { freshDataHome, invokeInPage, restartApp, screenshot, startApp } from "../support/app.js";
import { ask, waitForSettled } from "../support/chatPage.js";
import { answerOpenDialog } from "../support/fileDialog.js";
import { startFront, startModelServer } from "../support/modelServer.js";
import { scannedPage, writePdf } from "../support/pdfFixtures.js";

const TIMEOUT = { timeout: 300_000 };
const MODEL = "qwen3:8b";

function dataHomeWithWorkspace() {
  const home = freshDataHome();
  const folder = join(home, "TolvaneLocal");
  mkdirSync(folder, { recursive: true });
  const session = { id: "1700000000001", title: "Harbour", model: MODEL, messages: [], createdAt: 1, updatedAt: 1, workspaceBlocks: [], files: [] };
  writeFileSync(join(folder, "workspace_chats.json"), JSON.stringify([session]));
  return home;
}

function writeFixtures(folder) {
  mkdirSync(folder, { recursive: true });
  const files = {
    notes: join(folder, "ferry notes.txt"),
    scan: join(folder, "invoice scan.pdf"),
    mixed: join(folder, "log.pdf"),
    longScan: join(folder, "long scan.pdf"),
    later: join(folder, "later.md"),
  };
  writeFileSync(files.notes, "The ferry leaves at noon from pier nine.\n");
  writeFileSync(files.later, "# Later\nThe crane lifts twelve containers an hour.\n");
  writePdf(files.scan, [scannedPage(["Invoices are paid within thirty days."])]);
  writePdf(files.mixed, [{ lines: ["The lighthouse keeper logs every ship."] }, scannedPage(["The harbour toll is seventeen crowns."])]);
  const page = scannedPage(["Page of a long scanned ledger."]);
  writePdf(files.longScan, Array.from({ length: 40 }, () => page));
  return files;
}

/** The files section as shown: one { name, status } per attached file. */
const fileRows = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll(".ws-file-item")].map((item) => ({
      name: item.querySelector(".ws-file-name").textContent,
      status: item.querySelector(".ws-file-status")?.textContent ?? null,
    })),
  );

async function waitForRows(browser, check, what, timeout = 60_000) {
  let last = null;
  await browser.waitUntil(
    async () => {
      last = await fileRows(browser);
      return check(last);
    },
    { timeout, interval: 100, timeoutMsg: `${what}; the files were ${JSON.stringify(last)}` },
  );
  return last;
}

async function attach(browser, path) {
  await browser.execute(() => document.querySelector(".ws-attach-btn").click());
  await answerOpenDialog(path);
}

const isReady = (row) => /^Ready · \d+ indexed chunks$/.test(row?.status ?? "");

/** Waits for the next chat request that reaches the model server and gives its last user message. */
async function nextQuestion(browser, front, before) {
  await browser.waitUntil(() => front.chatRequests().length > before, { timeout: 30_000, timeoutMsg: "no chat request reached the server" });
  return front.chatRequests()[before].messages.at(-1).content;
}

/** The program's environment: the fake model server's front, and `home` as the user's home. */
const homeEnv = (front, home) => ({ TOLVANE_MODEL_SERVER: front.address, HOME: home, XDG_CONFIG_HOME: join(home, ".config") });

/** The fake model server with the embedding model, its front, and the program on `dataHome`, settled. */
async function startWithServer({ dataHome, home, serverOptions = {} }) {
  const server = await startModelServer({ models: [MODEL, "nomic-embed-text:latest"], chat_answer: "Noted.", ...serverOptions });
  const front = await startFront(server.port);
  const app = await startApp({ dataHome, env: homeEnv(front, home) });
  await waitForSettled(app.browser);
  return { server, front, app };
}

async function stopWithServer({ app, front, server }) {
  await app?.stop();
  await front?.stop();
  await server?.stop();
}

describe("attached files", TIMEOUT, () => {
  let app;
  let server;
  let front;
  const dataHome = dataHomeWithWorkspace();
  // A home of its own, so the dialog starts from the same state on every run.
  const home = freshDataHome();
  const files = writeFixtures(join(home, "documents"));
  const env = () => homeEnv(front, home);
  before(async () => {
    ({ server, front, app } = await startWithServer({ dataHome, home }));
  });
  after(() => stopWithServer({ app, front, server }));

  test("a text file, a scanned PDF and a mixed PDF become ready and a question carries their excerpts", async () => {
    const { browser } = app;
    for (const path of [files.notes, files.scan, files.mixed]) await attach(browser, path);
    const rows = await waitForRows(browser, (rows) => rows.length === 3 && rows.every(isReady), "the three files never became ready");
    assert.deepEqual(rows.map((row) => row.name), ["ferry notes.txt", "invoice scan.pdf", "log.pdf"]);
    await screenshot(browser, "files-ready");

    const before = front.chatRequests().length;
    await ask(browser, "When does the ferry leave?");
    const content = await nextQuestion(browser, front, before);
    assert.ok(content.startsWith("[Workspace file context]\n"), content);
    assert.match(content, /\nFile: ferry notes\.txt\nContent:\nThe ferry leaves at noon from pier nine\./);
    assert.match(content, /\nFile: invoice scan\.pdf\nContent:\n[^]*thirty days/i);
    assert.match(content, /\nFile: log\.pdf\nContent:\n[^]*lighthouse keeper[^]*seventeen crowns/i);
    assert.ok(content.endsWith("\n[User request]\nWhen does the ferry leave?"), content);
  });

  test("removing a file during its OCR stops its indexing; the next file follows at once", async () => {
    const { browser } = app;
    await attach(browser, files.longScan);
    await waitForRows(browser, (rows) => /^OCR page \d+ \/ 40$/.test(rows[3]?.status ?? ""), "the long scan never reached its OCR");
    await browser.execute(() => [...document.querySelectorAll(".ws-file-item")][3].querySelector(".ws-file-remove").click());
    await browser.waitUntil(() => app.stderr().includes(`[Tolvane index] cancel requested — path=${files.longScan}`), {
      timeout: 10_000,
      timeoutMsg: "the back end was never asked to cancel",
    });
    // The queue runs one job at a time: the next file gets its turn only once the OCR has stopped,
    // long before 40 pages could have been read.
    await attach(browser, files.later);
    await waitForRows(browser, (rows) => rows.length === 4 && isReady(rows[3]), "the file after the cancelled one never became ready", 30_000);
    const rows = await fileRows(browser);
    assert.deepEqual(rows.map((row) => row.name), ["ferry notes.txt", "invoice scan.pdf", "log.pdf", "later.md"]);
  });

  test("after a restart a question restores the files from the index", async () => {
    app = await restartApp(app, { env: env() });
    const { browser } = app;
    await waitForSettled(browser);
    // Restored files are not queued at start: they show no status until a question needs them.
    const restored = await waitForRows(browser, (rows) => rows.length === 4, "the restored files did not show");
    assert.ok(restored.every((row) => row.status === null), JSON.stringify(restored));

    const before = front.chatRequests().length;
    await ask(browser, "How many containers does the crane lift?");
    const content = await nextQuestion(browser, front, before);
    assert.match(content, /\nFile: later\.md\nContent:\n[^]*twelve containers/);
    assert.match(content, /\nFile: log\.pdf\nContent:\n[^]*seventeen crowns/i);
    await waitForRows(browser, (rows) => rows.every(isReady), "the restored files were not marked ready", 15_000);
  });
});

describe("files that hold the queue", TIMEOUT, () => {
  let app;
  let server;
  let front;
  const dataHome = dataHomeWithWorkspace();
  const home = freshDataHome();
  const folder = join(home, "documents");
  const files = {
    pipe: join(folder, "pipe.txt"),
    huge: join(folder, "huge.txt"),
    notes: join(folder, "notes.txt"),
    silent: join(folder, "silent.txt"),
    after: join(folder, "after.md"),
    marked: join(folder, "marked.txt"),
  };
  before(async () => {
    mkdirSync(folder, { recursive: true });
    execFileSync("mkfifo", [files.pipe]);
    writeFileSync(files.huge, "");
    truncateSync(files.huge, 17 * 1024 * 1024);
    writeFileSync(files.notes, "The ferry leaves at noon from pier nine.\n");
    writeFileSync(files.silent, "A silent marker that the embedding server never answers.\n");
    writeFileSync(files.after, "# After\nThe crane lifts twelve containers an hour.\n");
    writeFileSync(files.marked, "\uFEFFThe pier opens at dawn, the ferry at noon.\n");
    ({ server, front, app } = await startWithServer({ dataHome, home }));
  });
  after(() => stopWithServer({ app, front, server }));

  test("a named pipe and a text file too large fail in their rows with the reason, and the next file indexes", async () => {
    const { browser } = app;
    for (const path of [files.pipe, files.huge, files.notes]) await attach(browser, path);
    const rows = await waitForRows(browser, (rows) => rows.length === 3 && isReady(rows[2]), "the file after them never became ready", 30_000);
    assert.deepEqual(rows.slice(0, 2), [
      { name: "pipe.txt", status: "Failed — Not a regular file (a named pipe)" },
      { name: "huge.txt", status: "Failed — Too large to index: 17.0 MiB, text files are indexed up to 16 MiB" },
    ]);
    await screenshot(browser, "files-refused");
  });

  test("removing a file whose embedding gets no answer lets the next file index at once and ends the request", async () => {
    const { browser } = app;
    front.silenceEmbedsWith("silent marker");
    await attach(browser, files.silent);
    await browser.waitUntil(() => front.silencedEmbeds().asked === 1, { timeout: 30_000, timeoutMsg: "the silent file's embedding was never asked" });
    await attach(browser, files.after);
    const named = (rows, name) => rows.find((row) => row.name === name);
    const waiting = await waitForRows(browser, (rows) => named(rows, "after.md"), "the next file did not show");
    assert.equal(named(waiting, "after.md").status, "Queued for indexing…");
    await browser.execute(() =>
      [...document.querySelectorAll(".ws-file-item")]
        .find((item) => item.querySelector(".ws-file-name").textContent === "silent.txt")
        .querySelector(".ws-file-remove")
        .click(),
    );
    const rows = await waitForRows(browser, (rows) => isReady(named(rows, "after.md")), "the file after the removed one never became ready", 15_000);
    assert.equal(named(rows, "silent.txt"), undefined);
    // The program closed the unanswered request itself, a moment after the cancel.
    await browser.waitUntil(() => front.silencedEmbeds().closed === 1, { timeout: 10_000, timeoutMsg: "the unanswered embedding request was never ended" });
  });

  test("a text file that begins with a byte order mark is indexed with it, as the file holds it", async () => {
    const { browser } = app;
    await attach(browser, files.marked);
    await waitForRows(browser, (rows) => isReady(rows.find((row) => row.name === "marked.txt")), "the marked file never became ready", 30_000);
    const meta = await invokeInPage(browser, "get_file_meta", { path: files.marked });
    const key = { path: files.marked, fileSize: meta.value.size_bytes, modifiedMs: meta.value.modified_ms };
    const stored = await invokeInPage(browser, "lookup_doc_chunks", key);
    assert.equal(stored.ok, true, JSON.stringify(stored));
    assert.equal(stored.value.full_text, "\uFEFFThe pier opens at dawn, the ferry at noon.\n");
    assert.deepEqual(JSON.parse(stored.value.chunks_json), ["\uFEFFThe pier opens at dawn, the ferry at noon.\n"]);
  });
});

describe("text files at the size limit", TIMEOUT, () => {
  let app;
  let server;
  let front;
  const home = freshDataHome();
  const folder = join(home, "documents");
  const files = { zeros: join(folder, "zeros.txt"), words: join(folder, "words.txt") };
  const LIMIT = 16 * 1024 * 1024;
  before(async () => {
    mkdirSync(folder, { recursive: true });
    writeFileSync(files.zeros, "");
    truncateSync(files.zeros, LIMIT);
    writeFileSync(files.words, "The crane lifts twelve containers an hour.\n".repeat(LIMIT / 43 + 1).slice(0, LIMIT));
    // Short vectors: the test is about the file's way through the window, not the embedding.
    ({ server, front, app } = await startWithServer({ dataHome: dataHomeWithWorkspace(), home, serverOptions: { embedding_dims: 4 } }));
  });
  after(() => stopWithServer({ app, front, server }));

  test("a file of NUL bytes and a text at the limit become ready, and no megabytes cross the bridge as script values", async () => {
    const { browser } = app;
    // Every script message and its answer, by size: the window's thread turns each into a script
    // value, which for a whole file's text, its chunk list or its stored chunks is megabytes.
    await browser.execute(() => {
      const sizes = [];
      window.__scriptMessageSizes = sizes;
      const handler = window.webkit.messageHandlers.tolvane;
      // Held, so the engine keeps this handler object, and the wrapper set on it, for the page.
      window.__wrappedHandler = handler;
      const post = handler.postMessage.bind(handler);
      handler.postMessage = (message) => {
        const reply = post(message);
        reply.then((envelope) =>
          sizes.push({ cmd: message.cmd, sent: JSON.stringify(message).length, answered: JSON.stringify(envelope).length }),
        );
        return reply;
      };
    });
    for (const path of [files.zeros, files.words]) await attach(browser, path);
    const rows = await waitForRows(browser, (rows) => rows.length === 2 && rows.every(isReady), "the files at the limit never became ready", 240_000);
    // 16 MiB in windows 850 characters apart.
    assert.deepEqual(rows, [
      { name: "zeros.txt", status: "Ready · 19738 indexed chunks" },
      { name: "words.txt", status: "Ready · 19738 indexed chunks" },
    ]);
    const sizes = await browser.execute(() => window.__scriptMessageSizes);
    assert.deepEqual(sizes.filter((s) => s.sent > 65_536 || s.answered > 65_536), []);
    // Both went through the index (their stored chunks read back) to their embedding, not to the
    // fallback that keeps the text in the page only.
    assert.equal(sizes.filter((s) => s.cmd === "embed_chunks").length, 2);
  });
});
