// Starts the real program under WebKitWebDriver and drives it with webdriverio. Each started program
// gets its own data folder (XDG_DATA_HOME) unless a test passes one to reuse (a restart).
import { spawn, execFile } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { remote } from "webdriverio";

export const BINARY = process.env.TOLVANE_BINARY;
// The window shell with the test-only "probe.emit" operation (tests/probe/bridge_probe.cpp).
export const PROBE_BINARY = process.env.TOLVANE_PROBE_BINARY;
export const ARTIFACTS = process.env.TOLVANE_ARTIFACTS ?? join(process.cwd(), "artifacts");
const BROWSER_NAME = "tolvane-local";
const SESSION_TIMEOUT_MS = 30_000;

const run = promisify(execFile);

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function freshDataHome() {
  return mkdtempSync(join(tmpdir(), "tolvane-e2e-"));
}

async function waitForPort(port, child, limitMs) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    const open = await new Promise((resolve) => {
      const socket = createServer().listen(port, "127.0.0.1");
      socket.once("listening", () => socket.close(() => resolve(false)));
      socket.once("error", () => resolve(true));
    });
    if (open) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

/**
 * Starts WebKitWebDriver and a WebDriver session, which starts the program with --automation.
 * Resolves to { browser, dataHome, stderr(), stop() }; stderr() gives the program's diagnostic lines
 * so far (the program inherits the driver's standard error).
 */
export async function startApp({ dataHome = freshDataHome(), env = {}, binary = BINARY } = {}) {
  if (!binary) throw new Error("TOLVANE_BINARY is not set");
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  driver.stdout.on("data", (chunk) => (output += chunk));
  driver.stderr.on("data", (chunk) => (output += chunk));
  const exited = new Promise((resolve) => driver.once("exit", resolve));
  try {
    await waitForPort(port, driver, 10_000);
    const started = Date.now();
    const browser = await remote({
      hostname: "127.0.0.1",
      port,
      logLevel: "warn",
      connectionRetryTimeout: SESSION_TIMEOUT_MS,
      connectionRetryCount: 0,
      capabilities: {
        browserName: BROWSER_NAME,
        "wdio:enforceWebDriverClassic": true,
        "webkitgtk:browserOptions": { binary, args: ["--automation"] },
      },
    });
    const app = {
      browser,
      driverPid: driver.pid,
      dataHome,
      startedAt: started,
      stderr: () => output,
      async stop() {
        try {
          await browser.deleteSession();
        } catch {
          // The session may already be gone with the window.
        }
        driver.kill("SIGTERM");
        await exited;
      },
    };
    return app;
  } catch (error) {
    driver.kill("SIGKILL");
    await exited;
    throw new Error(`${error.message}\n--- driver and program output ---\n${output}`);
  }
}

/** Closes the program and starts it again on the same data folder. */
export async function restartApp(app, options = {}) {
  await app.stop();
  return startApp({ ...options, dataHome: app.dataHome });
}

/** Waits until the page's script has rendered into its root element. */
export async function waitForPage(browser) {
  await browser.waitUntil(
    () => browser.execute(() => (document.getElementById("root")?.childElementCount ?? 0) > 0),
    { timeout: 15_000, timeoutMsg: "the page did not load" },
  );
}

/** Calls a native command from inside the page, as the page's own code does. */
export async function invokeInPage(browser, cmd, args = {}) {
  // The envelope travels back as text: WebDriver would read an object with an "error" member as a
  // failed script.
  const text = await browser.executeAsync(
    (cmd, args, done) => {
      window.webkit.messageHandlers.tolvane.postMessage({ cmd, args }).then(
        (envelope) => done(JSON.stringify(envelope)),
        (error) => done(JSON.stringify({ ok: false, error: `post failed: ${error}` })),
      );
    },
    cmd,
    args,
  );
  return JSON.parse(text);
}

/** Saves a screenshot of the whole page under the artifacts folder. */
export async function screenshot(browser, name) {
  const folder = join(ARTIFACTS, "e2e-screenshots");
  mkdirSync(folder, { recursive: true });
  // A snapshot shows what has been painted: let the page's latest changes reach a frame first.
  await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  const data = await browser.takeScreenshot();
  writeFileSync(join(folder, `${name}.png`), Buffer.from(data, "base64"));
}

/** The program's top-level X window as xwininfo and xprop see it: title, size, size hints, icon. */
export async function x11Window(title) {
  const { stdout: tree } = await run("xwininfo", ["-root", "-tree"]);
  const line = tree.split("\n").find((row) => row.includes(`"${title}"`));
  if (!line) return null;
  const id = line.trim().split(/\s+/)[0];
  const { stdout: info } = await run("xwininfo", ["-id", id]);
  const { stdout: props } = await run("xprop", ["-id", id, "WM_NORMAL_HINTS", "_NET_WM_ICON", "WM_CLASS"]);
  const number = (label) => Number(new RegExp(`${label}:\\s+(\\d+)`).exec(info)?.[1]);
  const minimum = /program specified minimum size: (\d+) by (\d+)/.exec(props);
  const iconSize = /_NET_WM_ICON\(CARDINAL\) = \s*Icon \((\d+) x (\d+)\)/.exec(props);
  return {
    id,
    width: number("Width"),
    height: number("Height"),
    minWidth: minimum ? Number(minimum[1]) : null,
    minHeight: minimum ? Number(minimum[2]) : null,
    iconWidth: iconSize ? Number(iconSize[1]) : null,
    iconHeight: iconSize ? Number(iconSize[2]) : null,
    wmClass: /WM_CLASS\(STRING\) = (.*)/.exec(props)?.[1] ?? null,
  };
}
