// The workspace in the real window: a reply saved as a note and collected, a document made of
// collected items, an AI edit against the fake model server (success, time-out, stop), and exports
// through the real GTK save dialog answered with keystrokes.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { freshDataHome, screenshot, startApp } from "../support/app.js";
import { openQuickChat, storedListMatching, typeText, waitForSettled } from "../support/chatPage.js";
import { startFront, startModelServer } from "../support/modelServer.js";
import { answerSaveDialog } from "../support/fileDialog.js";
import { promisify } from "node:util";

const TIMEOUT = { timeout: 180_000 };
const run = promisify(execFile);
const MODEL = "qwen3:8b";
const REPLY = "**Ship** the release notes by Friday";

function editReply(content, extra = {}) {
  return { method: "POST", path: "/api/chat", body: { model: MODEL, message: { role: "assistant", content }, done: true }, times: 1, ...extra };
}

/** A data folder holding one workspace whose conversation has a finished reply. */
function dataHomeWithWorkspace() {
  const home = freshDataHome();
  const folder = join(home, "TolvaneLocal");
  mkdirSync(folder, { recursive: true });
  const session = {
    id: "1700000000001",
    title: "Release week",
    model: MODEL,
    messages: [
      { role: "user", content: "What is left?" },
      { role: "assistant", content: REPLY },
    ],
    createdAt: 1700000000001,
    updatedAt: 1700000000001,
    workspaceBlocks: [],
    files: [],
  };
  writeFileSync(join(folder, "workspace_chats.json"), JSON.stringify([session]));
  return home;
}

const click = (browser, selector, text = null) =>
  browser.waitUntil(
    () =>
      browser.execute(
        (selector, text) => {
          const element = [...document.querySelectorAll(selector)].find((e) => text === null || e.textContent.trim() === text);
          if (!element || element.disabled) return false;
          element.click();
          return true;
        },
        selector,
        text,
      ),
    { timeout: 10_000, timeoutMsg: `nothing to click at ${selector} ${text ?? ""}` },
  );

const textOf = (browser, selector) => browser.execute((selector) => document.querySelector(selector)?.textContent ?? null, selector);

const waitForText = (browser, selector, expected) =>
  browser.waitUntil(async () => (await textOf(browser, selector)) === expected, {
    timeout: 15_000,
    timeoutMsg: `${selector} never read "${expected}"`,
  });

describe("workspace", TIMEOUT, () => {
  let app;
  let server;
  let front;
  const home = freshDataHome();
  const exportsFolder = join(home, "chosen exports");
  const dataHome = dataHomeWithWorkspace();
  before(async () => {
    server = await startModelServer({
      models: [MODEL],
      replies: [
        editReply("Here is the revised document:\n**Short** plan.\nLet me know if you need more changes.", { delay_ms: 300 }),
        { method: "POST", path: "/api/chat", action: "hang", times: 2 },
      ],
    });
    front = await startFront(server.port);
    mkdirSync(exportsFolder);
    app = await startApp({
      dataHome,
      env: {
        TOLVANE_MODEL_SERVER: front.address,
        TOLVANE_TEST_AI_EDIT_TIMEOUT_SECONDS: "2",
        HOME: home,
        XDG_CONFIG_HOME: join(home, ".config"),
      },
    });
    await waitForSettled(app.browser);
  });
  after(async () => {
    await app?.stop();
    await front?.stop();
    await server?.stop();
  });

  test("a reply is saved as a note and collected for documents", async () => {
    const { browser } = app;
    await click(browser, ".msg-save-btn");
    await click(browser, ".msg-save-menu-item", "Add as note");
    await waitForText(browser, ".ws-block-preview", "Ship the release notes by Friday");
    await screenshot(browser, "workspace-panel");
    assert.equal(await textOf(browser, ".ws-tab-btn.active .ws-tab-count"), "1");
    await storedListMatching(browser, dataHome, "workspace_chats.json", (list) =>
      list[0].workspaceBlocks.some((b) => b.type === "note" && b.title === "Saved note" && b.content === "Ship the release notes by Friday"),
    );

    await click(browser, ".msg-save-btn");
    await click(browser, ".msg-save-menu-item", "Add to Documents");
    await click(browser, ".ws-block-collect-btn");
    await waitForText(browser, ".ws-block-collect-btn", "✓ Added");
    const stored = await storedListMatching(browser, dataHome, "workspace_documents.json", (store) => store.collectedItems.length === 2);
    assert.deepEqual(
      stored.collectedItems.map((item) => [item.sourceType, item.title, item.content]),
      [
        ["assistant-message", "Assistant response", "Ship the release notes by Friday"],
        ["note", "Saved note", "Ship the release notes by Friday"],
      ],
    );
  });

  test("picked items become a document in the order they were picked", async () => {
    const { browser } = app;
    await click(browser, ".docs-mode-toggle");
    await click(browser, ".docs-focus-card .ws-block-type", "note");
    await click(browser, ".docs-focus-card .ws-block-type", "msg");
    // The cards stand in collection order (the reply first); their numbers follow the picks.
    assert.deepEqual(await browser.execute(() => [...document.querySelectorAll(".ws-collected-order")].map((e) => e.textContent)), ["2", "1"]);
    await browser.execute(() => document.querySelector(".docs-focus-title-input").focus());
    await typeText(browser, "Weekly plan");
    await click(browser, ".ws-doc-create-btn");
    await waitForText(browser, ".docs-focus-document-title", "Weekly plan");
    assert.equal(await textOf(browser, ".ws-document-count"), "2 sections");
    await screenshot(browser, "workspace-documents");
    const stored = await storedListMatching(browser, dataHome, "workspace_documents.json", (store) => store.documents.length === 1);
    assert.equal(stored.documents[0].body, "Ship the release notes by Friday\n\nShip the release notes by Friday");
  });

  test("an AI edit drafts, times out, and stops", async () => {
    const { browser } = app;
    await click(browser, ".docs-focus-ai-edit-btn");
    await browser.waitUntil(() => browser.execute(() => document.activeElement?.classList.contains("ai-edit-instruction")), {
      timeout: 5_000,
      timeoutMsg: "the instruction box did not take the focus",
    });
    await typeText(browser, "Make it shorter");
    await click(browser, ".ai-edit-apply-btn", "Apply");
    await browser.waitUntil(() => browser.execute(() => document.querySelector(".doc-editor-textarea.ai-draft-view")?.value === "Short plan."), {
      timeout: 15_000,
      timeoutMsg: "the cleaned draft did not show",
    });
    await screenshot(browser, "workspace-ai-draft");
    const request = front.chatRequests().at(-1);
    assert.equal(request.options.temperature, 0.2);
    assert.equal(request.messages.length, 1);
    assert.match(request.messages[0].content, /\nDocument:\nShip the release notes by Friday\n\nShip the release notes by Friday\n\nInstruction:\nMake it shorter\n/);
    await click(browser, ".ai-accept-btn");
    await storedListMatching(browser, dataHome, "workspace_documents.json", (store) => store.documents[0].body === "Short plan.");
    assert.equal(await browser.execute(() => document.querySelector(".doc-editor-textarea").value), "Short plan.");

    // The server now never answers: the shortened time limit runs out.
    await click(browser, ".doc-editor-ai-btn");
    await browser.execute(() => document.querySelector(".ai-edit-instruction").focus());
    await typeText(browser, "Fix the grammar");
    await click(browser, ".ai-edit-apply-btn", "Apply");
    await waitForText(
      browser,
      ".ai-edit-error",
      "The model took too long to respond. It may still be loading — try again in a moment, or choose a lighter model.",
    );
    assert.equal(await browser.execute(() => document.querySelector(".ai-edit-instruction").value), "Fix the grammar");

    await click(browser, ".ai-edit-apply-btn", "Apply");
    await click(browser, ".doc-editor-stop-ai-btn");
    await waitForText(browser, ".ai-edit-apply-btn", "Apply");
    // Ids count every start, reset and stop: the draft's "Replace current" reset took number 2.
    await browser.waitUntil(async () => /\[Tolvane ai-edit\] cancelled by user — request_id=ai-edit-4\n/.test(app.stderr()), {
      timeout: 10_000,
      timeoutMsg: "the back end never cancelled the stopped request",
    });
    assert.equal(await textOf(browser, ".ai-edit-error"), null);
    await click(browser, ".doc-editor-exit-ai-btn");
  });

  test("exports go through the save dialog; the second opens in the folder chosen first", async () => {
    const { browser } = app;
    await click(browser, ".docs-focus-export-menu .docs-focus-edit-btn", "Export ▾");
    await click(browser, ".docs-focus-export-dropdown button", "Export DOCX");
    const docx = join(exportsFolder, "Plan for the week.docx");
    await answerSaveDialog("Export Document", docx);
    await browser.waitUntil(() => existsSync(docx), { timeout: 15_000, timeoutMsg: "no DOCX was written" });
    assert.equal(readFileSync(docx).subarray(0, 2).toString("latin1"), "PK");
    // The first dialog opened in the default folder, which a fresh home did not have yet.
    assert.ok(existsSync(join(home, "Documents", "Tolvane Local Exports")));

    await click(browser, ".docs-focus-export-menu .docs-focus-edit-btn", "Export ▾");
    await click(browser, ".docs-focus-export-dropdown button", "Export PDF");
    await answerSaveDialog("Export as PDF");
    const pdf = join(exportsFolder, "Weekly plan.pdf");
    await browser.waitUntil(() => existsSync(pdf), { timeout: 15_000, timeoutMsg: "no PDF was written in the folder chosen last" });
    assert.equal(readFileSync(pdf).subarray(0, 5).toString("latin1"), "%PDF-");
    assert.equal(await textOf(browser, ".docs-focus-export-error"), null);
  });
});

describe("export names", TIMEOUT, () => {
  test("a title with a slash or a line feed is proposed as one file name in the export folder, a long one cut to fit, and tabs reach the PDF", async () => {
    const longTitle = "Überblick der Quartalsziele ".repeat(12).slice(0, 299) + "😀";
    const home = freshDataHome();
    const dataHome = dataHomeWithWorkspace();
    const documents = [
      { id: "1700000000100", title: "Q1/Q2 plan", sections: [], body: "Name:\tValue\n\tindented\u0007 line", createdAt: 1, updatedAt: 1 },
      { id: "1700000000200", title: "Minutes\n2026", sections: [], body: "Agenda", createdAt: 1, updatedAt: 1 },
      // 300 characters, 314 bytes of UTF-8: longer than a file name can be.
      { id: "1700000000300", title: longTitle, sections: [], body: "Long", createdAt: 1, updatedAt: 1 },
    ];
    writeFileSync(join(dataHome, "TolvaneLocal", "workspace_documents.json"), JSON.stringify({ collectedItems: [], documents }));
    const server = await startModelServer({ models: [MODEL] });
    const app = await startApp({
      dataHome,
      env: { TOLVANE_MODEL_SERVER: server.address, HOME: home, XDG_CONFIG_HOME: join(home, ".config") },
    });
    const exportsFolder = join(home, "Documents", "Tolvane Local Exports");
    const exportNth = (index, format) =>
      app.browser.waitUntil(
        () =>
          app.browser.execute(
            (index, format) => {
              const menu = document.querySelectorAll(".docs-focus-export-menu")[index];
              if (!menu) return false;
              menu.querySelector(".docs-focus-edit-btn").click();
              const entry = [...document.querySelectorAll(".docs-focus-export-dropdown button")].find((b) => b.textContent === format);
              entry?.click();
              return entry !== undefined;
            },
            index,
            format,
          ),
        { timeout: 10_000, timeoutMsg: `no ${format} entry for document ${index}` },
      );
    try {
      await waitForSettled(app.browser);
      await click(app.browser, ".docs-mode-toggle");
      // Both dialogs are accepted as they open: with the proposed name, in the folder they open in.
      await exportNth(0, "Export PDF");
      await answerSaveDialog("Export as PDF");
      const pdf = join(exportsFolder, "Q1-Q2 plan.pdf");
      await app.browser.waitUntil(() => existsSync(pdf), {
        timeout: 15_000,
        timeoutMsg: `no PDF in the export folder; it holds ${existsSync(exportsFolder) ? readdirSync(exportsFolder) : "nothing"}`,
      });
      assert.equal(existsSync(join(process.cwd(), "Q2 plan.pdf")), false);
      const lines = execFileSync("pdftotext", ["-layout", "-enc", "UTF-8", pdf, "-"], { encoding: "utf8" })
        .split("\n")
        .map((line) => line.replace(/\s+/g, " ").trim())
        .filter((line) => line !== "");
      assert.deepEqual(lines, ["Q1/Q2 plan", "Name: Value", "indented line"]);

      await exportNth(1, "Export DOCX");
      await answerSaveDialog("Export Document");
      const docx = join(exportsFolder, "Minutes-2026.docx");
      await app.browser.waitUntil(() => existsSync(docx), { timeout: 15_000, timeoutMsg: `no DOCX; the folder holds ${readdirSync(exportsFolder)}` });

      // The proposed name of the long title is accepted as it is: the dialog writes it.
      await exportNth(2, "Export DOCX");
      await answerSaveDialog("Export Document");
      const written = () => readdirSync(exportsFolder).filter((name) => !["Minutes-2026.docx", "Q1-Q2 plan.pdf"].includes(name));
      await app.browser.waitUntil(() => written().length === 1, {
        timeout: 15_000,
        timeoutMsg: `no DOCX of the long title; the folder holds ${readdirSync(exportsFolder)}`,
      });
      const [longName] = written();
      assert.ok(longName.endsWith(".docx") && longTitle.startsWith(longName.slice(0, -5)), `proposed as ${longName}`);
      assert.ok(Buffer.byteLength(longName) <= 255 && Buffer.byteLength(longName) > 250, `${Buffer.byteLength(longName)} bytes`);
      const { stdout } = await run("unzip", ["-p", join(exportsFolder, longName), "word/document.xml"]);
      assert.ok(stdout.includes(longTitle), "the DOCX does not hold the whole title");
      assert.equal(await textOf(app.browser, ".docs-focus-export-error"), null);
    } finally {
      await app.stop();
      await server.stop();
    }
  });
});

describe("the reply menu in a long conversation", TIMEOUT, () => {
  test("a menu opened under an early reply shows whole, and its backdrop covers the window and closes it", async () => {
    const home = freshDataHome();
    mkdirSync(join(home, "TolvaneLocal"), { recursive: true });
    const messages = Array.from({ length: 250 }, (_, i) => ({ role: i % 2 === 0 ? "user" : "assistant", content: `m${i}` }));
    const session = { id: "1", title: "Long week", model: MODEL, messages, createdAt: 1, updatedAt: 1, workspaceBlocks: [], files: [] };
    writeFileSync(join(home, "TolvaneLocal", "workspace_chats.json"), JSON.stringify([session]));
    const app = await startApp({ dataHome: home });
    try {
      const { browser } = app;
      // The last reply of the first group, scrolled to the top of the view: its menu opens downward,
      // past the end of its group. Its button is pressed only once the row is seen there: a scroll to
      // a row of a group that the page has just marked for skipping, before the engine has styled the
      // group so, leaves the view at the bottom, and the menu would open far above it.
      await browser.waitUntil(
        () =>
          browser.execute(() => {
            const row = [...document.querySelectorAll(".message-row")][99];
            const group = row?.closest(".message-group");
            if (!group?.classList.contains("skip-offscreen")) return false;
            const top = document.querySelector(".messages-area").getBoundingClientRect().top;
            if (Math.abs(row.getBoundingClientRect().top - top) >= 1) {
              row.scrollIntoView({ block: "start" });
              return false;
            }
            row.querySelector(".msg-save-btn").click();
            return true;
          }),
        { timeout: 20_000, timeoutMsg: "the first group was never skipped out of view with its last reply at the top" },
      );
      const shown = await browser.execute(() => {
        const menu = document.querySelector(".msg-save-menu");
        const items = [...menu.querySelectorAll(".msg-save-menu-item")];
        const hit = (element) => {
          const box = element.getBoundingClientRect();
          return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === element;
        };
        const backdrop = document.querySelector(".picker-backdrop").getBoundingClientRect();
        return {
          beyondGroup: menu.getBoundingClientRect().bottom > menu.closest(".message-group").getBoundingClientRect().bottom,
          itemsShown: items.every(hit),
          backdrop: [backdrop.left, backdrop.top, backdrop.width, backdrop.height],
          window: [0, 0, innerWidth, innerHeight],
          atCorner: document.elementFromPoint(innerWidth - 2, innerHeight - 2)?.className,
        };
      });
      assert.deepEqual(shown, { ...shown, beyondGroup: true, itemsShown: true, backdrop: shown.window, atCorner: "picker-backdrop" });
      await browser.execute(() => document.elementFromPoint(innerWidth - 2, innerHeight - 2).click());
      await browser.waitUntil(() => browser.execute(() => document.querySelector(".msg-save-menu") === null), {
        timeout: 5_000,
        timeoutMsg: "the backdrop did not close the menu",
      });
    } finally {
      await app.stop();
    }
  });
});

describe("large saves and exports", TIMEOUT, () => {
  test("a long document's export and a 10 MB store save cross as request bodies and land byte for byte", async () => {
    const home = freshDataHome();
    const folder = join(home, "TolvaneLocal");
    mkdirSync(folder, { recursive: true });
    mkdirSync(join(home, "chosen exports"));
    writeFileSync(join(folder, "workspace_chats.json"), readFileSync(join(dataHomeWithWorkspace(), "TolvaneLocal", "workspace_chats.json")));
    const body = Array.from({ length: 20_000 }, (_, i) => `Line ${i} \u00fcn\u00efcode \u{1F600} ${"words ".repeat(12)}`).join("\n");
    const document_ = { id: "d1", title: "Long plan", sections: [], body, createdAt: 1, updatedAt: 1 };
    writeFileSync(join(folder, "workspace_documents.json"), JSON.stringify({ collectedItems: [], documents: [document_] }));
    // Text with what JSON escapes and UTF-8 spells in several bytes, in older quick chats behind a small one.
    const text = 'Caf\u00e9 \u2014 "quoted" back\\slash \u{1F600} line\u2028sep\ttab ';
    const old = Array.from({ length: 160 }, (_, n) => ({
      id: String(1_600_000_000_000 + n),
      title: `Old chat ${n}`,
      messages: Array.from({ length: 20 }, (_, i) => ({ role: i % 2 === 0 ? "user" : "assistant", content: `${i} ${text.repeat(60)}` })),
      createdAt: 1_600_000_000_000 + n,
      updatedAt: 1_600_000_000_000 + n,
      model: MODEL,
    }));
    const newest = { id: "1700000000000", title: "Before", messages: [{ role: "user", content: "Hi" }], createdAt: 1, updatedAt: 1, model: MODEL };
    writeFileSync(join(folder, "quick_chats.json"), JSON.stringify([newest, ...old]));

    // The Documents view is drawn only while the model server answers.
    const server = await startModelServer({ models: [MODEL], replies: [] });
    const front = await startFront(server.port);
    const app = await startApp({
      dataHome: home,
      env: { TOLVANE_MODEL_SERVER: front.address, HOME: home, XDG_CONFIG_HOME: join(home, ".config") },
    });
    try {
      const { browser } = app;
      await waitForSettled(browser);
      // Records each body call's address and a digest of what it sent, as the page handed it over.
      await browser.execute(() => {
        const sent = [];
        window.__bodyCalls = sent;
        const fetchCall = window.fetch.bind(window);
        window.fetch = (url, init) => {
          if (String(url).includes("/__call/")) {
            const bytes = typeof init.body === "string" ? new TextEncoder().encode(init.body) : new Uint8Array(init.body);
            const record = { url: String(url), length: bytes.length, digest: null };
            sent.push(record);
            crypto.subtle.digest("SHA-256", bytes).then((d) => (record.digest = [...new Uint8Array(d)].map((b) => b.toString(16).padStart(2, "0")).join("")));
          }
          return fetchCall(url, init);
        };
      });
      const lastSent = async (path) => {
        let record = null;
        await browser.waitUntil(
          async () => {
            record = (await browser.execute(() => window.__bodyCalls)).filter((r) => r.url.includes(path)).at(-1) ?? null;
            return record?.digest != null;
          },
          { timeout: 30_000, timeoutMsg: `nothing was sent to ${path}` },
        );
        return record;
      };
      const digestOf = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

      await click(browser, ".docs-mode-toggle");
      await click(browser, ".docs-focus-export-menu .docs-focus-edit-btn", "Export ▾");
      await click(browser, ".docs-focus-export-dropdown button", "Export DOCX");
      const docx = join(home, "chosen exports", "Long plan.docx");
      await answerSaveDialog("Export Document", docx);
      const written = await lastSent("/__call/write_binary_file");
      assert.ok(written.url.includes(encodeURIComponent(JSON.stringify({ path: docx }))), written.url);
      await browser.waitUntil(() => existsSync(docx) && readFileSync(docx).length === written.length, {
        timeout: 30_000,
        timeoutMsg: "the DOCX was not written whole",
      });
      assert.equal(digestOf(docx), written.digest);
      const { stdout } = await run("unzip", ["-p", docx, "word/document.xml"], { maxBuffer: 256 * 1024 * 1024 });
      assert.ok(stdout.includes("Line 19999 \u00fcn\u00efcode \u{1F600}"), "the last line is in the document");
      assert.equal(await textOf(browser, ".docs-focus-export-error"), null);
      await click(browser, ".docs-mode-toggle");

      await openQuickChat(browser);
      await browser.execute(() => document.querySelector(".history-item.active .history-menu-btn").click());
      const input = await browser.$(".history-rename-input");
      await input.waitForExist({ timeout: 5_000 });
      await browser.execute(() => document.querySelector(".history-rename-input").select());
      await browser.keys("After");
      await browser.keys("Enter");
      const storePath = join(folder, "quick_chats.json");
      const saved = await storedListMatching(browser, home, "quick_chats.json", (list) => list[0].title === "After");
      assert.deepEqual(saved.slice(1), old);
      const save = await lastSent("/__call/save_chats");
      assert.ok(save.length > 10_000_000, `the store is ${save.length} bytes`);
      assert.equal(readFileSync(storePath).length, save.length);
      assert.equal(digestOf(storePath), save.digest);
    } finally {
      await app.stop();
      await front.stop();
      await server.stop();
    }
  });
});
