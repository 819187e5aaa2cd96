// Attached files in the real window: text and PDF files attached through the real GTK open dialog
// (answered with keystrokes), indexed with real Poppler and tesseract against the fake model
// server, drawn on by a question; a file removed during its OCR; a restart that restores the files
// from the index.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { freshDataHome, restartApp, screenshot, startApp } from "../support/app.js";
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

describe("attached files", TIMEOUT, () => {
  let app;
  let server;
  let front;
  const dataHome = dataHomeWithWorkspace();
  // A home of its own, so the dialog starts from the same state on every run.
  const home = freshDataHome();
  const files = writeFixtures(join(home, "documents"));
  const env = () => ({ TOLVANE_MODEL_SERVER: front.address, HOME: home, XDG_CONFIG_HOME: join(home, ".config") });
  before(async () => {
    server = await startModelServer({ models: [MODEL, "nomic-embed-text:latest"], chat_answer: "Noted." });
    front = await startFront(server.port);
    app = await startApp({ dataHome, env: env() });
    await waitForSettled(app.browser);
  });
  after(async () => {
    await app?.stop();
    await front?.stop();
    await server?.stop();
  });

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
