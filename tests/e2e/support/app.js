// Starts the real program under WebKitWebDriver and drives it with webdriverio. Each started program
// gets its own data folder (XDG_DATA_HOME) unless a test passes one to reuse (a restart).
import { spawn, execFile } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { basename, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { remote } from "webdriverio";
import { shownWindow } from "./windows.js";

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
    // Probe by connecting: binding the port ourselves, even briefly, could take it from the driver.
    const open = await new Promise((resolve) => {
      const socket = connect(port, "127.0.0.1");
      socket.once("connect", () => {
        socket.destroy();
        resolve(true);
      });
      socket.once("error", () => resolve(false));
    });
    if (open) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

// Every outside address the program knows points at a closed loopback port unless a test sets its
// own: a test never reaches past this machine, and a missing server fails at once instead of
// waiting on the network.
const CLOSED = "http://127.0.0.1:9";
const LOOPBACK_ONLY = {
  TOLVANE_MODEL_SERVER: "127.0.0.1:9",
  TOLVANE_TEST_OLLAMA_SCRIPT_URL: `${CLOSED}/install.sh`,
  TOLVANE_TEST_OLLAMA_BUNDLE_URL: `${CLOSED}/ollama-linux-amd64.tgz`,
  TOLVANE_TEST_OLLAMA_BUNDLE_SHA256: "0".repeat(64),
  TOLVANE_UPDATE_ENDPOINT: `${CLOSED}/updates/linux/latest.json`,
};

/**
 * Starts WebKitWebDriver and a WebDriver session, which starts the program with --automation.
 * Resolves to { browser, dataHome, stderr(), stop() }; stderr() gives the program's diagnostic lines
 * so far (the program inherits the driver's standard error). `binary` runs another copy of the
 * program (a test that lets the program replace its own file runs a copy, never the build output);
 * `browserName` is the name another web-view program gives its automation sessions (a benchmark's
 * reference program).
 */
export async function startApp(options = {}) {
  // The free port is chosen before the driver binds it; another process can take it in between.
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await startAppOnce(options);
    } catch (error) {
      if (attempt === 3 || !String(error.message).includes("Unable to listen")) throw error;
    }
  }
}

async function startAppOnce({ dataHome = freshDataHome(), env = {}, binary = BINARY, browserName = BROWSER_NAME } = {}) {
  if (!binary) throw new Error("TOLVANE_BINARY is not set");
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...process.env, ...LOOPBACK_ONLY, XDG_DATA_HOME: dataHome, ...env },
    stdio: ["ignore", "pipe", "pipe"],
    // Its own process group, so that ending it also ends a program it started and left behind.
    detached: true,
  });
  const groupGone = async (limitMs) => {
    const deadline = Date.now() + limitMs;
    while (Date.now() < deadline) {
      try {
        process.kill(-driver.pid, 0);
      } catch {
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  const endGroup = (signal) => {
    try {
      process.kill(-driver.pid, signal);
    } catch {
      // The group is already gone.
    }
  };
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
        browserName,
        "wdio:enforceWebDriverClassic": true,
        "webkitgtk:browserOptions": { binary, args: ["--automation"] },
      },
    });
    const app = {
      browser,
      driverPid: driver.pid,
      binary,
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
        // The program and its web processes finish on their own (local storage is written as they
        // exit); only what is still there after that is ended.
        await groupGone(5_000);
        endGroup("SIGKILL");
        driver.stdout.destroy();
        driver.stderr.destroy();
      },
    };
    return app;
  } catch (error) {
    endGroup("SIGKILL");
    await exited;
    driver.stdout.destroy();
    driver.stderr.destroy();
    throw new Error(`${error.message}\n--- driver and program output ---\n${output}`);
  }
}

/** Closes the program and starts it again on the same data folder. */
export async function restartApp(app, options = {}) {
  await app.stop();
  return startApp({ ...options, dataHome: app.dataHome });
}

// The page's own views are in its root element: the document's static frame, drawn before the
// page's code arrives, is hidden from assistive technology and does not count.
const PAGE_RENDERED = "#root > :not([aria-hidden='true'])";

/** Waits until the page's script has rendered into its root element. */
export async function waitForPage(browser) {
  await browser.waitUntil(
    () => browser.execute((selector) => document.querySelector(selector) !== null, PAGE_RENDERED),
    { timeout: 15_000, timeoutMsg: "the page did not load" },
  );
}

/**
 * Reloads the page and waits until the new document has rendered. The reload command can return
 * while the old document is still shown, so a mark left in the old one tells the two apart.
 */
export async function reloadPage(browser) {
  await browser.execute(() => {
    window.e2eBeforeReload = true;
  });
  await browser.refresh();
  await browser.waitUntil(
    () =>
      browser.execute(
        (selector) => window.e2eBeforeReload === undefined && document.querySelector(selector) !== null,
        PAGE_RENDERED,
      ),
    { timeout: 15_000, timeoutMsg: "the page did not load again" },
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
  const id = await shownWindow(title);
  if (!id) return null;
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

/** The ids of the live processes in the app's process group (the driver's, which started it) whose name passes `named`. */
function groupProcesses(app, named) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const [state, , group] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (named(comm) && Number(group) === app.driverPid && state !== "Z") found.push(Number(entry));
    } catch {
      // The process ended meanwhile.
    }
  }
  return found;
}

/**
 * The ids of the program's processes in the app's process group: none once it has exited or
 * crashed. The kernel keeps the first 15 bytes of the executable's name.
 */
export function programProcesses(app) {
  const name = basename(app.binary).slice(0, 15);
  return groupProcesses(app, (comm) => comm === name);
}

/** The ids of the program's web processes, in the app's process group. */
export function webProcesses(app) {
  const found = groupProcesses(app, (comm) => comm.startsWith("WebKitWebProces"));
  if (found.length === 0) throw new Error("no web process of this program");
  return found;
}

/** Sends the signal to each of the processes that is still there. */
export function signalProcesses(pids, signal) {
  for (const pid of pids) {
    try {
      process.kill(pid, signal);
    } catch {
      // The process has ended.
    }
  }
}

/**
 * Asks the program's window to close as a window manager's close button does (a WM_DELETE_WINDOW
 * message, sent by support/close_window.py) and waits until the program has exited, for at most
 * `limitMs`.
 */
export async function closeWindow(app, title = "Tolvane Local", limitMs = 20_000) {
  const id = await shownWindow(title);
  if (!id) throw new Error(`no "${title}" window to close`);
  // The Debian interpreter, which has the python3-xlib package.
  await run("/usr/bin/python3", [join(dirname(fileURLToPath(import.meta.url)), "close_window.py"), id]);
  const deadline = Date.now() + limitMs;
  while (programProcesses(app).length > 0) {
    if (Date.now() > deadline) throw new Error(`the program did not exit after its window was closed\n${app.stderr().slice(-3000)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

