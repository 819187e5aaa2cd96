// First run on a machine without a model server: the setup wizard installs it through the install
// script (a stand-in served from loopback that puts the fake `ollama` into ~/.local/bin), pulls the
// suggested model with its progress shown, and the chat then answers.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort, startApp, waitForPage } from "../support/app.js";
import { ask, waitForBubbles } from "../support/chatPage.js";
import { fakeOllamaPath } from "../support/modelServer.js";

const TIMEOUT = { timeout: 180_000 };

function installScript(ollama) {
  return [
    "#!/bin/sh",
    "set -e",
    'echo ">>> Downloading ollama..."',
    'mkdir -p "$HOME/.local/bin"',
    `cp '${ollama}' "$HOME/.local/bin/ollama"`,
    'echo ">>> Installing ollama to $HOME/.local/bin..."',
    'echo ">>> Install complete. Run \\"ollama\\" from the command line."',
    "",
  ].join("\n");
}

async function serveScript(text) {
  const server = createServer((req, res) => {
    if (req.url !== "/install.sh") {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": "text/x-shellscript" }).end(text);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/install.sh`, close: () => new Promise((r) => server.close(r)) };
}

/** Ends processes started from the test's own home folder (a server left behind by a failed run). */
function endProcessesUnder(home) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, "utf8").includes(home)) process.kill(Number(entry), "SIGKILL");
    } catch {
      // The process ended meanwhile.
    }
  }
}

/** Records in the page every wizard title and status text shown, in order, without repeats. */
function recordWizardTexts(browser) {
  return browser.execute(() => {
    window.__wizard = [];
    const note = () => {
      const parts = [".setup-title", ".setup-install-status", ".setup-install-line", ".setup-progress-fill"].map(
        (selector) => {
          const element = document.querySelector(selector);
          if (!element) return "";
          return selector === ".setup-progress-fill" ? `progress ${element.style.width}` : element.textContent.trim();
        },
      );
      for (const part of parts) {
        if (part !== "" && !window.__wizard.includes(part)) window.__wizard.push(part);
      }
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

function wizardTitle(browser) {
  return browser.execute(() => document.querySelector(".setup-title")?.textContent ?? null);
}

async function clickButton(browser, text) {
  await browser.waitUntil(
    () =>
      browser.execute((text) => {
        const button = [...document.querySelectorAll("button")].find((element) => element.textContent.startsWith(text));
        button?.click();
        return button !== undefined;
      }, text),
    { timeout: 10_000, timeoutMsg: `no button "${text}"` },
  );
}

describe("first run", TIMEOUT, () => {
  test("without a model server the wizard installs it, pulls a model with progress, and the chat answers", async () => {
    const home = mkdtempSync(join(tmpdir(), "tolvane-e2e-home-"));
    const serverScript = join(home, "server-script.json");
    // The server that the installed `ollama serve` starts streams its pull slowly enough to watch.
    writeFileSync(serverScript, JSON.stringify({ line_delay_ms: 150 }));
    const script = await serveScript(installScript(fakeOllamaPath()));
    const port = await freePort();
    const app = await startApp({
      env: {
        HOME: home,
        PATH: "/usr/local/bin:/usr/bin:/bin",
        TOLVANE_MODEL_SERVER: `127.0.0.1:${port}`,
        TOLVANE_TEST_OLLAMA_SCRIPT_URL: script.url,
        FAKE_OLLAMA_SERVER_SCRIPT: serverScript,
      },
    });
    try {
      const { browser } = app;
      await browser.waitUntil(async () => (await wizardTitle(browser)) === "Set up local AI", {
        timeout: 30_000,
        timeoutMsg: "the wizard did not open on the engine step",
      });
      await recordWizardTexts(browser);
      await clickButton(browser, "Install automatically");
      await browser.waitUntil(async () => (await wizardTitle(browser)) === "Choose a model", {
        timeout: 60_000,
        timeoutMsg: "the installation did not end on the model step",
      });
      assert.ok(existsSync(join(home, ".local", "bin", "ollama")), "the script did not install the program");
      const installTexts = await browser.execute(() => window.__wizard);
      // The script's lines and their stage words come faster than frames, so only the stages that
      // last are sure to show: the checks after the script ends and the start of the installed server.
      const expectedInOrder = ["Installing Ollama...", "Checking Ollama...", "Starting Ollama...", "Choose a model"];
      const positions = expectedInOrder.map((text) => installTexts.indexOf(text));
      assert.ok(
        positions.every((at, i) => at >= 0 && (i === 0 || at > positions[i - 1])),
        `wizard texts: ${JSON.stringify(installTexts)}`,
      );
      assert.ok(installTexts.some((text) => text.startsWith(">>> ")), `no script line shown: ${JSON.stringify(installTexts)}`);

      await clickButton(browser, "Download and continue");
      await browser.waitUntil(async () => (await wizardTitle(browser)) === "Ready", {
        timeout: 60_000,
        timeoutMsg: "the model download did not end on the Ready card",
      });
      const pullTexts = await browser.execute(() => window.__wizard);
      assert.ok(pullTexts.includes("Downloading model…"), JSON.stringify(pullTexts));
      const percents = pullTexts.filter((text) => text.startsWith("progress ")).map((text) => Number.parseFloat(text.slice(9)));
      assert.ok(percents.some((value) => value > 0 && value < 100), `no progress between the ends: ${percents}`);

      await clickButton(browser, "Start using Tolvane Local");
      await ask(browser, "Are you there?");
      await waitForBubbles(
        browser,
        (list) => list.at(-1)?.role === "assistant" && list.at(-1).text === "Hello from the fake model.",
        "the chat did not answer after the setup",
      );
      const complete = await browser.execute(() => localStorage.getItem("tolvane-setup-complete"));
      assert.equal(complete, "true");
    } finally {
      await app.stop();
      await script.close();
      endProcessesUnder(home);
    }
  });
  test("the wizard takes the window's place in one step: nothing between them shows neither", async () => {
    // A model server with no model, whose model list waits for the test: its first bytes come at
    // once (the probe needs no more), the rest when the test lets it go, so the bring-up ends then.
    // Once let go, a list asked for later (a slow machine's bring-up may ask again) is answered at once.
    const held = [];
    let released = false;
    const server = createServer((req, res) => {
      if (req.url !== "/api/tags") {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { "Content-Type": "application/json" });
      if (released) {
        res.end('{"models":[]}');
        return;
      }
      res.flushHeaders();
      held.push(res);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const release = () => {
      released = true;
      for (const res of held.splice(0)) res.end('{"models":[]}');
    };
    const app = await startApp({ env: { TOLVANE_MODEL_SERVER: `127.0.0.1:${server.address().port}` } });
    try {
      const { browser } = app;
      await waitForPage(browser);
      await browser.waitUntil(() => browser.execute(() => document.querySelector(".sidebar") !== null), {
        timeout: 10_000,
        timeoutMsg: "the interface was not drawn",
      });
      // Notes every state of the page's views as it changes: the interface, the wizard's card, both or
      // neither. A frame can only show one of these states, so one with neither is never drawn when
      // the page never holds it.
      await browser.execute(() => {
        window.__states = ["shell"];
        const note = () => {
          const shell = document.querySelector(".sidebar") !== null;
          const card = document.querySelector(".setup-card") !== null;
          const state = card ? (shell ? "both" : "card") : shell ? "shell" : "neither";
          if (window.__states.at(-1) !== state) window.__states.push(state);
        };
        new MutationObserver(note).observe(document.body, { subtree: true, childList: true });
      });
      await browser.pause(100);
      release();
      await browser.waitUntil(async () => (await wizardTitle(browser)) === "Choose a model", {
        timeout: 15_000,
        timeoutMsg: "the wizard did not open on the model step",
      });
      await browser.pause(500);
      assert.deepEqual(await browser.execute(() => window.__states), ["shell", "card"]);
    } finally {
      release();
      await app.stop();
      await new Promise((resolve) => server.close(resolve));
    }
  });
});
