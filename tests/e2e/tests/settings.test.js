// The settings window end to end: AI settings kept in the web view's local storage across restarts,
// the diagnostics copy on the real X clipboard, clearing the document cache, the focus kept in the
// window and its question under real keys, and the update check and install against a local update
// server.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { BINARY, freshDataHome, invokeInPage, reloadPage, restartApp, screenshot, startApp } from "../support/app.js";
import { waitForSettled } from "../support/chatPage.js";
import { pointIn, pointerButtons, pressKeys, programWindow } from "../support/realInput.js";

const TIMEOUT = { timeout: 120_000 };
const run = promisify(execFile);

// A stored conversation keeps the first-run wizard away, so the settings button is reachable.
function dataHomeWithConversation() {
  const home = freshDataHome();
  const folder = join(home, "TolvaneLocal");
  mkdirSync(folder, { recursive: true });
  const session = {
    id: "1700000000000",
    title: "Settings check",
    model: "",
    messages: [
      { role: "user", content: "Hello" },
      { role: "assistant", content: "Hello there." },
    ],
    createdAt: 1,
    updatedAt: 1,
  };
  writeFileSync(join(folder, "workspace_chats.json"), JSON.stringify([{ ...session, workspaceBlocks: [], files: [] }]));
  return home;
}

/** The element matching `selector` whose text is `text`, clickable by a real WebDriver click. */
async function byText(browser, selector, text) {
  let found = null;
  await browser.waitUntil(
    async () => {
      for (const element of await browser.$$(selector)) {
        if ((await element.getText()) === text) {
          found = element;
          return true;
        }
      }
      return false;
    },
    { timeout: 10_000, timeoutMsg: `no ${selector} with the text ${JSON.stringify(text)}` },
  );
  return found;
}

async function openSettings(browser, tab) {
  await (await browser.$(".settings-entry-btn")).click();
  await (await byText(browser, ".settings-tab-btn", tab)).click();
}

async function activeChoices(browser) {
  return browser.execute(() =>
    [...document.querySelectorAll(".settings-choice-group")].map(
      (group) => group.querySelector(".settings-choice-btn.active")?.textContent ?? null,
    ),
  );
}

const storedSettings = (browser) => browser.execute(() => localStorage.getItem("tolvane-settings"));

describe("settings window", TIMEOUT, () => {
  test("once the page has been idle, the settings window opens in the same turn as its click", async () => {
    const app = await startApp({ dataHome: dataHomeWithConversation() });
    try {
      await waitForSettled(app.browser);
      // The page fetches the window's code once it is idle, two seconds later at the most.
      await app.browser.pause(2_500);
      const drawnAtOnce = await app.browser.executeAsync((done) => {
        document.querySelector(".settings-entry-btn").click();
        // The click's update is committed in a microtask queued during the click; this check runs in
        // microtasks queued after it, before any fetch could answer.
        Promise.resolve()
          .then(() => Promise.resolve())
          .then(() => done(document.querySelector(".settings-modal .model-lib-row") !== null));
      });
      assert.equal(drawnAtOnce, true, "the settings window waited for its code");
    } finally {
      await app.stop();
    }
  });

  test("an AI setting chosen in the window is still chosen after a restart", async () => {
    let app = await startApp({ dataHome: dataHomeWithConversation() });
    try {
      await waitForSettled(app.browser);
      await openSettings(app.browser, "General");
      assert.deepEqual(await activeChoices(app.browser), ["Balanced", "Balanced", "Balanced"]);
      await (await byText(app.browser, ".settings-choice-btn", "Larger context")).click();
      await (await byText(app.browser, ".settings-choice-btn", "More creative")).click();
      const written = '{"contextSize":"larger","keepAlive":"balanced","responseStyle":"creative"}';
      assert.equal(await storedSettings(app.browser), written);

      app = await restartApp(app);
      await waitForSettled(app.browser);
      assert.equal(await storedSettings(app.browser), written);
      await openSettings(app.browser, "General");
      assert.deepEqual(await activeChoices(app.browser), ["Larger context", "Balanced", "More creative"]);
    } finally {
      await app.stop();
    }
  });

  describe("in one running program", () => {
    let app;
    before(async () => {
      app = await startApp({ dataHome: dataHomeWithConversation() });
      await waitForSettled(app.browser);
    });
    after(async () => {
      await app?.stop();
    });

    test("Copy diagnostics puts the two-space indented report on the system clipboard", async () => {
      const { browser } = app;
      await reloadPage(browser);
      await waitForSettled(browser);
      await openSettings(browser, "Support");
      await (await byText(browser, ".settings-action-btn", "Copy diagnostics")).click();
      await browser.waitUntil(
        () =>
          browser.execute(() =>
            [...document.querySelectorAll(".settings-row-sub")].some((line) => line.textContent === "Diagnostics copied."),
          ),
        { timeout: 10_000, timeoutMsg: "the page never said Diagnostics copied." },
      );
      const { stdout } = await run("xclip", ["-o", "-selection", "clipboard"], { timeout: 10_000 });

      const report = JSON.parse(stdout);
      assert.equal(stdout, JSON.stringify(report, null, 2), "indented by two spaces, no trailing newline");
      const platform = await browser.execute(() => navigator.userAgentData?.platform || navigator.platform || "unknown");
      const { ollamaStatus, ...fixed } = report;
      assert.deepEqual(Object.keys(report), ["appName", "appVersion", "currentMode", "docsMode", "ollamaStatus", "activeModel", "platform"]);
      assert.deepEqual(fixed, {
        appName: "Tolvane Local",
        appVersion: "unknown",
        currentMode: "workspace",
        docsMode: false,
        activeModel: null,
        platform,
      });
      assert.ok(["ready", "not-installed", "unavailable"].includes(ollamaStatus), ollamaStatus);
    });

    test("real Tab and Shift+Tab keep the focus in the settings window and in its Clear question above it", async () => {
      const { browser } = app;
      await reloadPage(browser);
      await waitForSettled(browser);
      // The open layers, the topmost last, and where the focus is.
      const layers = () =>
        browser.execute(() => {
          const focus = document.activeElement;
          const open = [...document.querySelectorAll(".settings-modal, .modal-card")];
          return {
            layers: open.length,
            inTop: open.at(-1)?.contains(focus) ?? false,
            focus: focus === document.body ? "the page's body" : focus?.textContent ?? "",
            focusAt: [...document.querySelectorAll("*")].indexOf(focus),
            controls: open.at(-1)?.querySelectorAll("button:not(:disabled), input, textarea").length ?? 0,
          };
        });
      const settles = async (check, what) => {
        let last = null;
        try {
          await browser.waitUntil(async () => check((last = await layers())), { timeout: 5_000 });
        } catch {
          assert.fail(`${what}: ${JSON.stringify(last)}`);
        }
        return last;
      };
      // Presses the key round the whole layer and once more; the focus moves each time and stays in it.
      const round = async (key, count) => {
        for (let press = 0; press < count; press += 1) {
          const { focusAt, layers: shown } = await layers();
          await pressKeys(key);
          await settles((s) => s.focusAt !== focusAt || !s.inTop, `${key} did not move the focus`);
          await settles((s) => s.layers === shown && s.inTop, `${key} took the focus out of the topmost layer`);
        }
      };

      const window = await programWindow();
      await pointerButtons(window, await pointIn(browser, ".settings-entry-btn"), 1);
      const settings = await settles((s) => s.layers === 1 && s.inTop, "the settings window did not take the focus");
      for (const key of ["Tab", "shift+Tab"]) await round(key, settings.controls + 1);

      await pointerButtons(window, await pointIn(browser, ".settings-danger-btn"), 1);
      await settles((s) => s.layers === 2 && s.inTop && s.focus === "Cancel", "the question did not take the focus on Cancel");
      for (const key of ["Tab", "shift+Tab"]) await round(key, 3);
      // Escape goes no further than the question, which has no Escape of its own.
      await pressKeys("Escape");
      await browser.pause(300);
      await settles((s) => s.layers === 2 && s.inTop && s.focus === "Cancel", "Escape went past the question");
      await pressKeys("Return");
      await settles(
        (s) => s.layers === 1 && s.inTop && s.focus === "Clear document cache",
        "Cancel did not give the focus back to the button that asked",
      );
      await round("Tab", 2);
      await (await browser.$(".settings-modal-close")).click();
    });

    test("the document cache is emptied by Clear in its confirmation, and Cancel leaves it", async () => {
      const { browser } = app;
      await reloadPage(browser);
      await waitForSettled(browser);
      const file = { path: "/home/user/Notes/plan.txt", fileSize: 11, modifiedMs: 1700000000000 };
      const stored = await invokeInPage(browser, "store_doc_chunks", {
        ...file,
        fullText: "hello world",
        chunksJson: '["hello world"]',
        chunkCount: 1,
      });
      assert.deepEqual(stored, { ok: true, value: null });
      const lookup = () => invokeInPage(browser, "lookup_doc_chunks", file);
      assert.equal((await lookup()).value?.full_text, "hello world");

      await openSettings(browser, "General");
      await (await byText(browser, ".settings-danger-btn", "Clear document cache")).click();
      await byText(browser, ".modal-title", "Clear document cache?");
      await screenshot(browser, "settings-clear-cache-confirmation");
      await (await byText(browser, ".modal-cancel", "Cancel")).click();
      assert.equal((await lookup()).value?.full_text, "hello world");

      await (await byText(browser, ".settings-danger-btn", "Clear document cache")).click();
      await (await byText(browser, ".modal-delete", "Clear")).click();
      await browser.waitUntil(async () => (await lookup()).ok && (await lookup()).value === null, {
        timeout: 10_000,
        timeoutMsg: "the cached document was still found after Clear",
      });
      // The settings window stays open behind the closed confirmation.
      assert.equal(await browser.execute(() => document.querySelector(".modal-title") === null), true);
      assert.equal(await browser.execute(() => document.querySelector(".settings-modal") !== null), true);
    });
  });
});

/** A local update server whose manifest answer a test sets; it records every path asked for. */
async function startUpdateServer() {
  const server = {
    manifest: { status: 404, body: "" },
    download: Buffer.from("#!/bin/sh\necho not really an update\n"),
    requests: [],
  };
  server.http = createServer((request, response) => {
    server.requests.push(request.url);
    if (request.url === "/updates/linux/latest.json") {
      response.writeHead(server.manifest.status, { "content-type": "application/json" });
      response.end(server.manifest.body);
    } else if (request.url === "/download/tolvane-local") {
      response.end(server.download);
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.http.listen(0, "127.0.0.1", resolve));
  server.base = `http://127.0.0.1:${server.http.address().port}`;
  return server;
}

/** Base64 of a minisign signature of `data` made with a key generated here, which no build carries. */
async function foreignSignature(data) {
  const folder = mkdtempSync(join(tmpdir(), "tolvane-e2e-key-"));
  const file = join(folder, "update");
  writeFileSync(file, data);
  await run("minisign", ["-G", "-W", "-p", join(folder, "key.pub"), "-s", join(folder, "key.sec")]);
  await run("minisign", ["-S", "-s", join(folder, "key.sec"), "-m", file, "-x", join(folder, "update.minisig")]);
  return readFileSync(join(folder, "update.minisig")).toString("base64");
}

async function updateStatus(browser) {
  return browser.execute(() => {
    const line = document.querySelector(".settings-update-status .settings-row-sub");
    return { text: line?.textContent ?? null, role: line?.getAttribute("role") ?? null };
  });
}

async function waitForStatus(browser, text) {
  let last = null;
  await browser.waitUntil(
    async () => {
      last = await updateStatus(browser);
      return last.text === text;
    },
    { timeout: 20_000, timeoutMsg: `the update status never read ${JSON.stringify(text)}; last ${JSON.stringify(last)}` },
  );
  return last;
}

const installButtonShown = (browser) =>
  browser.execute(() => document.querySelector(".settings-action-btn--primary") !== null);

describe("updates", TIMEOUT, () => {
  let server;
  let app;
  let program;
  let programBytes;
  before(async () => {
    server = await startUpdateServer();
    const manifest = {
      version: "0.2.0",
      notes: "Newer",
      pub_date: "2026-12-01T00:00:00Z",
      platforms: {
        "linux-x86_64": { url: `${server.base}/download/tolvane-local`, signature: await foreignSignature(server.download) },
      },
    };
    server.newer = JSON.stringify(manifest);
    // An install replaces the running program's own file, so the program under test is a copy: a
    // faulty install can never damage the build output.
    program = join(mkdtempSync(join(tmpdir(), "tolvane-e2e-program-")), "tolvane-local");
    copyFileSync(BINARY, program);
    programBytes = readFileSync(program);
    app = await startApp({
      dataHome: dataHomeWithConversation(),
      binary: program,
      env: { TOLVANE_UPDATE_ENDPOINT: `${server.base}/updates/linux/latest.json` },
    });
    await waitForSettled(app.browser);
    await openSettings(app.browser, "Updates");
  });
  after(async () => {
    await app?.stop();
    server?.http.close();
  });

  test("a check reports a newer release, no newer release, and an unreachable server as such", async () => {
    const { browser } = app;
    const check = async () => (await byText(browser, ".settings-action-btn", "Check for updates")).click();
    const cases = [
      [{ status: 200, body: '{"version":"0.1.3","platforms":{}}' }, "You're up to date.", "status", false],
      [{ status: 503, body: "busy" }, "Update check unavailable right now.", "alert", false],
      [{ status: 200, body: server.newer }, "Update 0.2.0 is available.", "status", true],
    ];
    for (const [manifest, text, role, offered] of cases) {
      server.manifest = manifest;
      await check();
      assert.equal((await waitForStatus(browser, text)).role, role, text);
      assert.equal(await installButtonShown(browser), offered, text);
      const lastChecked = await browser.execute(
        () => document.querySelectorAll(".settings-update-status .settings-row-sub")[1].textContent,
      );
      assert.doesNotMatch(lastChecked, /Not yet/);
    }
    await screenshot(browser, "settings-update-available");
  });

  test("installing an update whose signature does not verify leaves the program file as it was", async () => {
    const { browser } = app;
    server.manifest = { status: 200, body: server.newer };
    if (!(await installButtonShown(browser))) {
      await (await byText(browser, ".settings-action-btn", "Check for updates")).click();
      await waitForStatus(browser, "Update 0.2.0 is available.");
    }
    await (await browser.$(".settings-action-btn--primary")).click();
    assert.equal((await waitForStatus(browser, "Update install unavailable right now.")).role, "alert");
    assert.equal(await installButtonShown(browser), false);

    // The reason, as the facility gives it: a build without a key refuses before downloading, a
    // build with one downloads and refuses the foreign signature.
    const found = await invokeInPage(browser, "updater.check");
    assert.equal(found.value?.version, "0.2.0");
    const downloadsBefore = server.requests.filter((path) => path.startsWith("/download/")).length;
    const install = await invokeInPage(browser, "updater.download_and_install", {
      handle: found.value.handle,
      channel: "e2e-update-progress",
    });
    const downloaded = server.requests.filter((path) => path.startsWith("/download/")).length > downloadsBefore;
    const expected = downloaded
      ? "the update was signed with a different key"
      : "this build has no key to verify updates with, so it cannot install them";
    assert.deepEqual(install, { ok: false, error: expected });

    assert.ok(readFileSync(program).equals(programBytes), "the program file changed");
    assert.deepEqual(readdirSync(join(program, "..")), ["tolvane-local"]);
  });
});
