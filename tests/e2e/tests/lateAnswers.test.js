// Page calls answered long after they were made, in the real window with real input. A local model
// takes well over ten seconds for an AI edit, and a person may leave the open dialog open as long;
// the web engine lets go of its idle script context after about ten seconds, and what the program
// holds across the wait must still be valid when the answer comes: the answer arrives and the
// program lives on.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { programProcesses, startApp } from "../support/app.js";
import { waitForSettled } from "../support/chatPage.js";
import { chatLine, startModelServer } from "../support/modelServer.js";
import { aiEditOnce, askTranslated, attachHeldOpen, showDocuments, translateForSearch, windowOf, workspaceHome } from "../support/workspacePage.js";

const MODEL = "qwen3:8b";
// Past the engine's ten seconds and its one-second check, so every late answer finds its context let go.
const LATE_MS = 12_500;
const DIALOG_OPEN_MS = 20_000;
const EDITS = 6;
const DRAFT = "The ferry leaves at noon from pier nine, and the crane lifts twelve containers an hour. ".repeat(23).slice(0, 2000).trim();
const QUESTION = "Quand part le ferry ?";
const TRANSLATED = "When does the ferry leave?";
// A reply of many streamed lines: the page takes it in as many event batches before the edit starts.
const REPLY_WORDS = Array.from({ length: 120 }, (_, i) => ["tide", "pier", "noon", "ferry"][i % 4]);
const REPLY = REPLY_WORDS.join(" ");

/**
 * Per edit: a question, translated and answered at once, whose reply streams; then the AI edit,
 * answered LATE_MS after it was asked.
 */
function serverScript() {
  const chat = [];
  for (let edit = 0; edit < EDITS; edit += 1) {
    const pieces = [...REPLY_WORDS.map((word, i) => chatLine(i === 0 ? word : ` ${word}`)), chatLine("", true)];
    chat.push({ method: "POST", path: "/api/chat", chunked: true, pieces, times: 1 });
    chat.push({
      method: "POST",
      path: "/api/chat",
      body: { model: MODEL, message: { role: "assistant", content: DRAFT }, done: true },
      delay_ms: LATE_MS,
      times: 1,
    });
  }
  const translation = { method: "POST", path: "/api/generate", body: { model: MODEL, response: TRANSLATED, done: true } };
  return { models: [MODEL, "nomic-embed-text:latest"], replies: [...chat, translation] };
}

describe("answers that come long after the call", { timeout: 480_000 }, () => {
  let server;
  let app;
  let window;
  let home;
  const alive = () => programProcesses(app).length > 0;
  before(async () => {
    server = await startModelServer(serverScript());
    const setup = workspaceHome(MODEL, server.address);
    home = setup.home;
    app = await startApp({ dataHome: setup.dataHome, env: setup.env });
    await waitForSettled(app.browser);
    window = await windowOf();
  });
  after(async () => {
    await app?.stop();
    await server?.stop();
  });

  test("a file picked in an open dialog left open 20 s is attached and read", async () => {
    const notes = join(home, "ferry notes.txt");
    writeFileSync(notes, "The ferry leaves at noon from pier nine.\n");
    await attachHeldOpen(app.browser, window, notes, DIALOG_OPEN_MS);
    assert.ok(alive(), "the program is gone");
  });

  test("AI edits answered 12.5 s late, each right after a question, show their drafts", async () => {
    const { browser } = app;
    await translateForSearch(browser, window);
    for (let edit = 1; edit <= EDITS; edit += 1) {
      await showDocuments(browser, window, false);
      await askTranslated(browser, window, QUESTION, TRANSLATED, REPLY, 30_000);
      await showDocuments(browser, window, true);
      const took = await aiEditOnce(browser, window, "Make it shorter", DRAFT, LATE_MS + 30_000);
      assert.ok(took >= LATE_MS, `edit ${edit}: the draft came ${took} ms after Apply`);
      assert.ok(alive(), `the program is gone after edit ${edit}`);
    }
  });
});
