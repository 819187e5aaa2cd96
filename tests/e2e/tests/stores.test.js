// The page's four stores through the real back end: loaded at start, written back in their
// normalised form, saved on every change, and never lost to an unreadable file.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { BINARY, closeWindow, freshDataHome, restartApp, signalProcesses, startApp, webProcesses } from "../support/app.js";
import { openQuickChat } from "../support/chatPage.js";
import { startModelServer } from "../support/modelServer.js";
import { pressKeys, programWindow } from "../support/realInput.js";

const TIMEOUT = { timeout: 120_000 };
const run = promisify(execFile);

function storeFolder(home) {
  const folder = join(home, "TolvaneLocal");
  mkdirSync(folder, { recursive: true });
  return folder;
}

// Without stored user content and without a model server the first-run setup card takes the whole
// window; it appears only once the stores are loaded and the bring-up has ended.
async function settled(browser) {
  await browser.waitUntil(
    () =>
      browser.execute(() => {
        const dot = document.querySelector(".ollama-dot");
        return (dot !== null && !dot.classList.contains("starting")) || document.querySelector(".setup-gate") !== null;
      }),
    { timeout: 30_000, timeoutMsg: "the page did not settle" },
  );
}

/**
 * Starts the program without a driver and gives its exit code and standard error once it has ended,
 * or, while it runs, as soon as `enough(stderr)` holds (code null; the program is then ended). Ten
 * seconds at most.
 */
async function startBare(env, enough) {
  const child = spawn(BINARY, [], {
    env: { ...process.env, TOLVANE_MODEL_SERVER: "127.0.0.1:9", ...env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
  const deadline = Date.now() + 10_000;
  let code = null;
  for (;;) {
    const outcome = await Promise.race([exited, new Promise((resolve) => setTimeout(() => resolve(undefined), 50))]);
    if (outcome !== undefined) {
      code = outcome;
      break;
    }
    if (enough(stderr) || Date.now() > deadline) break;
  }
  if (code === null) {
    child.kill("SIGKILL");
    await exited;
  }
  return { code, stderr };
}

/** Waits until a store file parses and satisfies the check; saves are not awaited by the page. */
async function fileMatching(browser, path, check) {
  let last = null;
  await browser.waitUntil(
    async () => {
      try {
        last = JSON.parse(readFileSync(path, "utf8"));
        return check(last);
      } catch {
        return false;
      }
    },
    { timeout: 10_000, timeoutMsg: `${path} never matched; last read ${JSON.stringify(last)}` },
  );
  return last;
}

const MODEL = "qwen3:8b";
const message = { role: "user", content: "Hi" };
const quickChat = { id: "1700000000001", title: "Quick", model: MODEL, messages: [message], createdAt: 1, updatedAt: 1 };
const reply = { role: "assistant", content: "Hello" };
const workspace = { ...quickChat, id: "1700000000002", title: "Research", messages: [message, reply], workspaceBlocks: [], files: [] };
const item = { id: "1700000000003", sourceChatId: workspace.id, sourceType: "note", title: "Saved note", content: "c", createdAt: 1 };
const doc = { id: "1700000000004", title: "Plan", sections: [], body: "c", createdAt: 1, updatedAt: 1 };

/** Closes the documents view and adds the workspace's reply to the documents: a change to save. */
async function collectReply(browser) {
  await browser.execute(() => document.querySelector(".docs-mode-toggle").click());
  await browser.waitUntil(
    () =>
      browser.execute(() => {
        const button = document.querySelector(".msg-save-btn");
        button?.click();
        return button !== null;
      }),
    { timeout: 5_000, timeoutMsg: "no reply menu" },
  );
  await browser.waitUntil(
    () =>
      browser.execute(() => {
        const entry = [...document.querySelectorAll(".msg-save-menu-item")].find((e) => e.textContent.trim() === "Add to Documents");
        entry?.click();
        return entry !== undefined;
      }),
    { timeout: 5_000, timeoutMsg: "no Add to Documents" },
  );
}

// Each store holds one record that the views would throw on while drawing it; the other stores hold
// content, so the window opens on a workspace. `show` opens the view that draws the odd record. A
// store that start-up does not write back is set aside by the first change saved to it (`change`).
const oddRecords = [
  {
    name: "a quick chat whose messages hold null",
    file: "quick_chats.json",
    text: JSON.stringify([{ ...quickChat, messages: [null] }]),
    show: (browser) => openQuickChat(browser),
  },
  {
    name: "a message whose content is a number",
    file: "quick_chats.json",
    text: JSON.stringify([{ ...quickChat, messages: [message, { role: "assistant", content: 5 }] }]),
    show: (browser) => openQuickChat(browser),
  },
  {
    name: "a workspace whose blocks hold null",
    file: "workspace_chats.json",
    text: JSON.stringify([{ ...workspace, workspaceBlocks: [null] }]),
    show: () => undefined,
  },
  {
    name: "a collected item whose title is a number",
    file: "workspace_documents.json",
    text: JSON.stringify({ collectedItems: [{ ...item, title: 5 }], documents: [] }),
    show: (browser) => browser.execute(() => document.querySelector(".docs-mode-toggle").click()),
    change: collectReply,
  },
  {
    name: "a document whose sections are text",
    file: "workspace_documents.json",
    text: JSON.stringify({ collectedItems: [], documents: [{ ...doc, sections: "abc", body: undefined }] }),
    show: async (browser) => {
      await browser.execute(() => document.querySelector(".docs-mode-toggle").click());
      await browser.execute(() => document.querySelector(".docs-focus-document-header")?.click());
    },
    change: collectReply,
  },
];

describe("stores with odd records", TIMEOUT, () => {
  let server;
  before(async () => {
    server = await startModelServer({ models: [MODEL] });
  });
  after(() => server?.stop());

  for (const odd of oddRecords) {
    test(`${odd.name}: the store is set aside unchanged, the window starts without it and stays whole`, async () => {
      const home = freshDataHome();
      const folder = storeFolder(home);
      const stores = {
        "quick_chats.json": JSON.stringify([quickChat]),
        "workspace_chats.json": JSON.stringify([workspace]),
        "workspace_documents.json": JSON.stringify({ collectedItems: [item], documents: [doc] }),
        [odd.file]: odd.text,
      };
      for (const [file, text] of Object.entries(stores)) writeFileSync(join(folder, file), text);
      const app = await startApp({ dataHome: home, env: { TOLVANE_MODEL_SERVER: server.address } });
      try {
        await settled(app.browser);
        await odd.show(app.browser);
        // A view that met the record would have thrown and taken the window with it.
        await new Promise((resolve) => setTimeout(resolve, 500));
        const drawn = await app.browser.execute(() =>
          [".app-shell > .sidebar .new-chat-label", ".chat-main .chat-header .chat-title"].map((s) => document.querySelector(s) !== null),
        );
        assert.deepEqual(drawn, [true, true]);
        if (odd.change) {
          assert.equal(readFileSync(join(folder, odd.file), "utf8"), odd.text);
          await odd.change(app.browser);
        }
        // The first save keeps the file the page could not use beside the one it writes.
        const setAside = () => readdirSync(folder).filter((name) => name.startsWith(`${odd.file}.unreadable-`));
        const live = join(folder, odd.file);
        await app.browser.waitUntil(() => setAside().length > 0 && existsSync(live), {
          timeout: 10_000,
          timeoutMsg: `nothing set aside and written: ${readdirSync(folder)}`,
        });
        assert.equal(setAside().length, 1);
        assert.equal(readFileSync(join(folder, setAside()[0]), "utf8"), odd.text);
        const written = readFileSync(live, "utf8");
        assert.notEqual(written, odd.text);
        JSON.parse(written);
      } finally {
        await app.stop();
      }
    });
  }
});

describe("stores", TIMEOUT, () => {
  test("a stored workspace is written back normalised, renamed in place, and the rename survives a restart", async () => {
    const home = freshDataHome();
    const folder = storeFolder(home);
    const stored = { id: "1700000000000", title: "Research", messages: [{ role: "user", content: "Hi" }], createdAt: 1, updatedAt: 1, model: null, pinned: true };
    writeFileSync(join(folder, "workspace_chats.json"), JSON.stringify([stored]));
    writeFileSync(join(folder, "workspace_documents.json"), '{"collectedItems":[],"documents":[],"legacy":1}');

    let app = await startApp({ dataHome: home });
    try {
      await settled(app.browser);
      const workspaces = join(folder, "workspace_chats.json");
      await fileMatching(app.browser, workspaces, (list) => list[0]?.model === "");
      assert.deepEqual(JSON.parse(readFileSync(workspaces, "utf8")), [{ ...stored, model: "", workspaceBlocks: [], files: [] }]);
      await fileMatching(app.browser, join(folder, "workspace_documents.json"), (store) => !("legacy" in store));

      await app.browser.execute(() => document.querySelector(".history-item.active .history-menu-btn").click());
      const input = await app.browser.$(".history-rename-input");
      await input.waitForExist({ timeout: 5_000 });
      // The field opens focused and holds the title; typing over the selection replaces it. (A
      // WebDriver clear would blur the field, which saves and closes it.)
      await app.browser.execute(() => document.querySelector(".history-rename-input").select());
      await app.browser.keys("  Renamed research  ");
      await app.browser.keys("Enter");
      const renamed = await fileMatching(app.browser, workspaces, (list) => list[0]?.title === "Renamed research");
      assert.equal(renamed[0].pinned, true);
      assert.ok(renamed[0].updatedAt > 1);

      app = await restartApp(app);
      await settled(app.browser);
      const title = await app.browser.execute(() => document.querySelector(".chat-title").textContent);
      assert.equal(title, "Renamed research");
    } finally {
      await app.stop();
    }
  });

  test("a quick-chat file the page cannot read is set aside, not overwritten, and the page starts with a new chat", async () => {
    const home = freshDataHome();
    const folder = storeFolder(home);
    // Valid JSON, but the second record has no messages: the page cannot use the list.
    const unreadable = '[{"id":"1","title":"Good","model":"","messages":[]},{"id":"2","title":"Bad"}]';
    writeFileSync(join(folder, "quick_chats.json"), unreadable);
    const app = await startApp({ dataHome: home });
    try {
      await settled(app.browser);
      const saved = await fileMatching(app.browser, join(folder, "quick_chats.json"), (list) => Array.isArray(list));
      assert.equal(saved.length, 1);
      assert.equal(saved[0].title, "New chat");
      const aside = readdirSync(folder).filter((name) => name.startsWith("quick_chats.json") && name !== "quick_chats.json");
      assert.equal(aside.length, 1, `files: ${readdirSync(folder)}`);
      assert.equal(readFileSync(join(folder, aside[0]), "utf8"), unreadable);
    } finally {
      await app.stop();
    }
  });

  test("with nothing stored the page writes its fresh quick chat, an empty workspace list and the six built-in presets", async () => {
    const home = freshDataHome();
    const folder = join(home, "TolvaneLocal");
    const app = await startApp({ dataHome: home });
    try {
      await settled(app.browser);
      const presets = await fileMatching(app.browser, join(folder, "ai_edit_presets.json"), (list) => list.length === 6);
      assert.deepEqual(presets.map((p) => p.id), ["seed-1", "seed-2", "seed-3", "seed-4", "seed-5", "seed-6"]);
      await fileMatching(app.browser, join(folder, "quick_chats.json"), (list) => list.length === 1 && list[0].title === "New chat");
      // An empty list loads as it is and is written back once, like every loaded store.
      await fileMatching(app.browser, join(folder, "workspace_chats.json"), (list) => list.length === 0);
    } finally {
      await app.stop();
    }
  });

  test("a second start on the same data folder says the program is running and leaves the first alone", async () => {
    const app = await startApp();
    try {
      await settled(app.browser);
      const folder = join(app.dataHome, "TolvaneLocal");
      const before = readdirSync(folder).map((name) => [name, statSync(join(folder, name)).mtimeMs]);
      const second = spawn(BINARY, [], {
        env: { ...process.env, XDG_DATA_HOME: app.dataHome, TOLVANE_MODEL_SERVER: "127.0.0.1:9" },
        stdio: ["ignore", "ignore", "pipe"],
      });
      let stderr = "";
      second.stderr.on("data", (chunk) => (stderr += chunk));
      const code = await new Promise((resolve) => second.once("exit", resolve));
      assert.equal(code, 3, stderr);
      assert.match(stderr, /^\[Tolvane\] Tolvane Local is already running with the data folder .*TolvaneLocal\n$/);
      const after = readdirSync(folder).map((name) => [name, statSync(join(folder, name)).mtimeMs]);
      assert.deepEqual(after, before);
      assert.equal(await app.browser.execute(() => document.title.length > 0), true);
    } finally {
      await app.stop();
    }
  });

  test("a folder in the place of the lock file still keeps a second start out", async () => {
    const home = freshDataHome();
    mkdirSync(join(storeFolder(home), "instance.lock"));
    const app = await startApp({ dataHome: home });
    try {
      await settled(app.browser);
      const second = await startBare({ XDG_DATA_HOME: home }, () => false);
      assert.equal(second.code, 3, second.stderr);
      assert.match(second.stderr, /^\[Tolvane\] Tolvane Local is already running with the data folder .*TolvaneLocal\n$/);
    } finally {
      await app.stop();
    }
  });

  test("a data folder that cannot be locked is said in one line, and the program starts all the same", async () => {
    // A regular file where the data folder's parent should be: nothing can be created or locked there.
    const home = join(freshDataHome(), "a-file");
    writeFileSync(home, "");
    const started = await startBare({ XDG_DATA_HOME: home }, (stderr) => stderr.includes("\n"));
    assert.equal(started.code, null, `the program ended: ${started.stderr}`);
    const lines = started.stderr.split("\n").filter((line) => line.includes("lock"));
    assert.deepEqual(lines, [
      `[Tolvane] cannot lock the data folder ${home}/TolvaneLocal: another instance started with this data folder would not be kept out`,
    ]);
  });

  test("a rename half a second before the window is closed is in the large quick-chat store after a restart", async () => {
    const home = freshDataHome();
    const folder = storeFolder(home);
    const text = "river stone lantern harbour meadow signal copper winter ".repeat(24);
    const old = Array.from({ length: 400 }, (_, n) => ({
      id: String(1_600_000_000_000 + n),
      title: `Old chat ${n}`,
      messages: Array.from({ length: 20 }, (_, i) => ({ role: i % 2 === 0 ? "user" : "assistant", content: text })),
      createdAt: 1_600_000_000_000 + n,
      updatedAt: 1_600_000_000_000 + n,
      model: "",
    }));
    const newest = { id: "1700000000000", title: "Before", messages: [{ role: "user", content: "Hi" }], createdAt: 1_700_000_000_000, updatedAt: 1_700_000_000_000, model: "" };
    const stored = JSON.stringify([newest, ...old]);
    assert.ok(stored.length > 10_000_000, `the store is ${stored.length} bytes`);
    writeFileSync(join(folder, "quick_chats.json"), stored);

    let app = await startApp({ dataHome: home });
    try {
      await settled(app.browser);
      await openQuickChat(app.browser);
      // Two renames in a row: the second is written while the first one's 10 MB are still on their way.
      for (const title of ["Draft", "After"]) {
        await app.browser.execute(() => document.querySelector(".history-item.active .history-menu-btn").click());
        const input = await app.browser.$(".history-rename-input");
        await input.waitForExist({ timeout: 5_000 });
        await app.browser.execute(() => document.querySelector(".history-rename-input").select());
        await app.browser.keys(title);
        await app.browser.keys("Enter");
      }
      await new Promise((resolve) => setTimeout(resolve, 500));
      await closeWindow(app);

      const saved = JSON.parse(readFileSync(join(folder, "quick_chats.json"), "utf8"));
      assert.equal(saved.length, 401);
      assert.equal(saved.find((chat) => chat.id === newest.id)?.title, "After");
      app = await restartApp(app);
      await settled(app.browser);
      await openQuickChat(app.browser);
      const title = await app.browser.execute(() => document.querySelector(".chat-title").textContent);
      assert.equal(title, "After");
    } finally {
      await app.stop();
    }
  });

  test("a rename the page sends only after the close request, seconds late, is still written before the window goes", async () => {
    const home = freshDataHome();
    const folder = storeFolder(home);
    const workspaces = join(folder, "workspace_chats.json");
    const stored = { id: "1700000000000", title: "Research", messages: [{ role: "user", content: "Hi" }], createdAt: 1, updatedAt: 1, model: "", workspaceBlocks: [], files: [] };
    writeFileSync(workspaces, JSON.stringify([stored]));

    let app = await startApp({ dataHome: home });
    try {
      await settled(app.browser);
      await app.browser.execute(() => document.querySelector(".history-item.active .history-menu-btn").click());
      const input = await app.browser.$(".history-rename-input");
      await input.waitForExist({ timeout: 5_000 });
      await app.browser.execute(() => document.querySelector(".history-rename-input").select());
      await programWindow();
      await run("xdotool", ["type", "--delay", "20", "Renamed late"]);
      await app.browser.waitUntil(
        () => app.browser.execute(() => document.querySelector(".history-rename-input")?.value === "Renamed late"),
        { timeout: 5_000, timeoutMsg: "the new title was not typed" },
      );
      // The page stands still, as one busy serialising a store of hundreds of megabytes does, from
      // before it hears the Enter that renames until well after the close request: its save of the
      // rename reaches the window only seconds after the window was asked to close.
      const web = webProcesses(app);
      signalProcesses(web, "SIGSTOP");
      let closing;
      try {
        await pressKeys("Return");
        closing = closeWindow(app);
        await new Promise((resolve) => setTimeout(resolve, 3_500));
      } finally {
        signalProcesses(web, "SIGCONT");
      }
      await closing;

      const saved = JSON.parse(readFileSync(workspaces, "utf8"));
      assert.equal(saved[0].title, "Renamed late");
      app = await restartApp(app);
      await settled(app.browser);
      const title = await app.browser.execute(() => document.querySelector(".chat-title").textContent);
      assert.equal(title, "Renamed late");
    } finally {
      await app.stop();
    }
  });
});
