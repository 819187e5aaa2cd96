// Driving a workspace of the real page as a person does, with real X input: a file attached through
// the open dialog, an AI edit of a document, a question asked with "Translate for search" on.
import { execFile } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { freshDataHome, screenshot } from "./app.js";
import { answerOpenDialog } from "./fileDialog.js";
import { pointIn, pointerButtons, pressKeys } from "./realInput.js";

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const WORKSPACE_TITLE = "Harbour";
export const DOCUMENT_TITLE = "Harbour plan";

/**
 * A data folder holding one workspace with a finished exchange and one document, the program's
 * environment with the model server at `serverAddress`, and a home of its own, so that the open
 * dialog starts from the same state on every run.
 */
export function workspaceHome(model, serverAddress) {
  const dataHome = freshDataHome();
  const folder = join(dataHome, "TolvaneLocal");
  mkdirSync(folder, { recursive: true });
  const session = {
    id: "1700000000001",
    title: WORKSPACE_TITLE,
    model,
    messages: [
      { role: "user", content: "What is left?" },
      { role: "assistant", content: "The ferry timetable and the crane rota." },
    ],
    createdAt: 1700000000001,
    updatedAt: 1700000000001,
    workspaceBlocks: [],
    files: [],
  };
  writeFileSync(join(folder, "workspace_chats.json"), JSON.stringify([session]));
  const plan = { id: "1700000000100", title: DOCUMENT_TITLE, sections: [], body: "The ferry leaves at noon.", createdAt: 1, updatedAt: 1 };
  writeFileSync(join(folder, "workspace_documents.json"), JSON.stringify({ collectedItems: [], documents: [plan] }));
  const home = freshDataHome();
  const env = { TOLVANE_MODEL_SERVER: serverAddress, HOME: home, XDG_CONFIG_HOME: join(home, ".config") };
  return { dataHome, home, env };
}

/**
 * The program's shown window, found once before any pointer has rested on the page: a tooltip
 * bears the window's title too. Focused so that keys reach it.
 */
export async function windowOf() {
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "^Tolvane Local$"]);
  const ids = stdout.trim().split("\n").filter(Boolean);
  if (ids.length !== 1) throw new Error(`expected one "Tolvane Local" window, found ${ids.length}`);
  await run("xdotool", ["windowfocus", "--sync", ids[0]]);
  return ids[0];
}

/** Waits until an enabled element matches (with that text, when given) and clicks its middle with the pointer. */
export async function clickOn(browser, window, selector, text = null) {
  await browser.waitUntil(
    () =>
      browser.execute(
        (selector, text) => {
          const element = [...document.querySelectorAll(selector)].find((e) => text === null || e.textContent.trim() === text);
          if (!element || element.disabled) return false;
          element.scrollIntoView({ block: "nearest" });
          element.dataset.clickTarget = "";
          return true;
        },
        selector,
        text,
      ),
    { timeout: 30_000, timeoutMsg: `nothing to click at ${selector} ${text ?? ""}` },
  );
  const point = await pointIn(browser, "[data-click-target]");
  await browser.execute(() => delete document.querySelector("[data-click-target]").dataset.clickTarget);
  await run("xdotool", ["windowfocus", "--sync", window]);
  await pointerButtons(window, point, 1);
  // The pointer rests on the header's title, which shows no tooltip: a tooltip left over the
  // element just clicked could cover the next one.
  const rest = await pointIn(browser, ".chat-title");
  await run("xdotool", ["mousemove", "--window", window, String(rest.x), String(rest.y)]);
}

/** Clicks into the text field, and once it has the focus types the text with the keyboard. */
export async function typeInto(browser, window, selector, text) {
  const focused = () => browser.execute((selector) => document.activeElement?.matches(selector) === true, selector);
  await clickOn(browser, window, selector);
  await browser.waitUntil(focused, { timeout: 30_000, timeoutMsg: `${selector} did not take the focus` });
  await run("xdotool", ["type", "--delay", "15", "--clearmodifiers", text]);
  let typed = null;
  const value = () => browser.execute((selector) => document.querySelector(selector)?.value ?? null, selector);
  await browser.waitUntil(async () => (typed = await value()) === text, { timeout: 30_000 }).catch(async () => {
    await screenshot(browser, `typed into ${selector}`);
    throw new Error(`${selector} holds ${JSON.stringify(typed)} instead of the typed ${JSON.stringify(text)}`);
  });
}

const readyRows = (browser) =>
  browser.execute(() => [...document.querySelectorAll(".ws-file-status")].filter((s) => /^Ready · \d+ indexed chunks$/.test(s.textContent)).length);

/**
 * Clicks Attach, leaves the open dialog open for `holdMs` and picks the file with keystrokes, then
 * waits until the file's row reads Ready. Resolves to the time from the dialog's answer to the row.
 */
export async function attachHeldOpen(browser, window, path, holdMs) {
  const ready = await readyRows(browser);
  await clickOn(browser, window, ".ws-attach-btn");
  await sleep(holdMs);
  await answerOpenDialog(path);
  const answered = performance.now();
  await browser.waitUntil(async () => (await readyRows(browser)) === ready + 1, {
    timeout: 60_000,
    timeoutMsg: `${path} never became ready`,
  });
  return performance.now() - answered;
}

/** Opens the Documents view, or goes back to the chat from it. */
export async function showDocuments(browser, window, shown) {
  const open = await browser.execute(() => document.querySelector(".docs-mode-toggle")?.classList.contains("active") === true);
  if (open !== shown) await clickOn(browser, window, ".docs-mode-toggle");
  await browser.waitUntil(
    () => browser.execute((shown) => (document.querySelector(".docs-focus-ai-edit-btn") !== null) === shown, shown),
    { timeout: 30_000, timeoutMsg: `the Documents view did not ${shown ? "open" : "close"}` },
  );
}

/**
 * From the Documents view: opens the document's AI edit, types the instruction, applies it and waits
 * for the draft to read `draft`; then discards it and leaves the editor. Resolves to the time from
 * Apply to the draft.
 */
export async function aiEditOnce(browser, window, instruction, draft, limitMs) {
  await clickOn(browser, window, ".docs-focus-ai-edit-btn");
  await typeInto(browser, window, ".ai-edit-instruction", instruction);
  const applied = performance.now();
  await clickOn(browser, window, ".ai-edit-apply-btn", "Apply");
  await browser.waitUntil(
    () => browser.execute((draft) => document.querySelector(".doc-editor-textarea.ai-draft-view")?.value === draft, draft),
    { timeout: limitMs, interval: 200, timeoutMsg: "the AI draft never showed" },
  );
  const took = performance.now() - applied;
  await clickOn(browser, window, ".ai-draft-switch-discard");
  await clickOn(browser, window, ".doc-editor-exit-ai-btn");
  await browser.waitUntil(() => browser.execute(() => document.querySelector(".docs-focus-ai-edit-btn") !== null), {
    timeout: 30_000,
    timeoutMsg: "the editor did not close",
  });
  return took;
}

/** Switches the composer's "Translate for search" on. */
export async function translateForSearch(browser, window) {
  await clickOn(browser, window, ".think-chip", "Translate for search");
  await browser.waitUntil(
    () =>
      browser.execute(() =>
        [...document.querySelectorAll(".think-chip.active")].some((chip) => chip.textContent.trim() === "Translate for search"),
      ),
    { timeout: 30_000, timeoutMsg: "the translate chip did not switch on" },
  );
}

/**
 * Asks the question in the workspace chat and waits for the caption of the search's English
 * question and then for the reply. Resolves to the time from Enter to the caption.
 */
export async function askTranslated(browser, window, question, translated, reply, limitMs) {
  const captions = (translated) =>
    browser.execute(
      (translated) => [...document.querySelectorAll(".searched-with-caption")].filter((caption) => caption.textContent.includes(translated)).length,
      translated,
    );
  const before = await captions(translated);
  const replies = await browser.execute(() => document.querySelectorAll(".message-bubble.assistant").length);
  await typeInto(browser, window, ".chat-input", question);
  await pressKeys("Return");
  const sent = performance.now();
  await browser.waitUntil(async () => (await captions(translated)) > before, {
    timeout: limitMs,
    interval: 200,
    timeoutMsg: "the translated question's caption never showed",
  });
  const took = performance.now() - sent;
  await browser.waitUntil(
    () =>
      browser.execute(
        (count, reply) => {
          const bubbles = document.querySelectorAll(".message-bubble.assistant");
          return bubbles.length > count && bubbles[bubbles.length - 1].textContent.trim() === reply;
        },
        replies,
        reply,
      ),
    { timeout: 30_000, timeoutMsg: "the reply never showed" },
  );
  return took;
}
