// Reading and driving the chat column of the real page.
import { readFileSync } from "node:fs";
import { join } from "node:path";

/** Waits until the start-up's bring-up of the model server has ended. */
export async function waitForSettled(browser) {
  await browser.waitUntil(
    () =>
      browser.execute(() => {
        const dot = document.querySelector(".ollama-dot");
        return dot !== null && !dot.classList.contains("starting");
      }),
    { timeout: 30_000, timeoutMsg: "the page did not settle" },
  );
}

/** Opens the quick-chat mode on its active chat. */
export async function openQuickChat(browser) {
  await browser.execute(() => document.querySelector(".sidebar-section-label--clickable").click());
  await browser.waitUntil(() => browser.execute(() => document.querySelector(".chat-input") !== null), {
    timeout: 5_000,
    timeoutMsg: "the quick chat did not open",
  });
}

/** Opens the session of that title in the sidebar. */
export async function openSession(browser, title) {
  await browser.waitUntil(
    () =>
      browser.execute((title) => {
        const item = [...document.querySelectorAll(".history-item")].find(
          (element) => element.querySelector(".history-title")?.textContent === title,
        );
        item?.click();
        return item?.classList.contains("active") ?? false;
      }, title),
    { timeout: 5_000, timeoutMsg: `no session "${title}" could be opened` },
  );
}

/** Types a question into the composer and presses Enter once the input takes text. */
export async function ask(browser, text) {
  await browser.waitUntil(() => browser.execute(() => document.querySelector(".chat-input")?.disabled === false), {
    timeout: 10_000,
    timeoutMsg: "the composer stayed disabled",
  });
  await browser.execute(() => document.querySelector(".chat-input").focus());
  await typeText(browser, text);
  await browser.keys("Enter");
}

/**
 * Types into the focused element. WebKitWebDriver drops the second of two equal characters in one
 * key sequence ("pulls" arrives as "puls"), so a repeated character starts a new sequence.
 */
export async function typeText(browser, text) {
  let run = "";
  for (const character of text) {
    if (run !== "" && run.at(-1) === character) {
      await browser.keys(run);
      run = "";
    }
    run += character;
  }
  if (run !== "") await browser.keys(run);
}

/**
 * The message list as the user sees it: one { role, text } per bubble, plus "typing" and "queued"
 * for the state bubbles after the messages.
 */
export function bubbles(browser) {
  return browser.execute(() =>
    [...document.querySelectorAll(".messages-area .message-bubble")].map((bubble) => {
      const state = bubble.classList.contains("typing") ? "typing" : bubble.classList.contains("queued") ? "queued" : null;
      return { role: state ?? (bubble.classList.contains("user") ? "user" : "assistant"), text: bubble.textContent.trim() };
    }),
  );
}

/** Waits until the message list satisfies the check; the last list read is in the failure text. */
export async function waitForBubbles(browser, check, what) {
  let last = null;
  await browser.waitUntil(
    async () => {
      last = await bubbles(browser);
      return check(last);
    },
    { timeout: 15_000, interval: 50, timeoutMsg: `${what}; the list was ${JSON.stringify(last)}` },
  );
  return last;
}

/** "send", "stop" or "none": the composer's button as shown now. */
export function composerButton(browser) {
  return browser.execute(() => {
    const button = document.querySelector(".send-btn");
    if (!button) return "none";
    return button.classList.contains("stop") ? "stop" : "send";
  });
}

/** Waits until a stored list file parses and satisfies the check (the page does not await its saves). */
export async function storedListMatching(browser, home, file, check) {
  const path = join(home, "TolvaneLocal", file);
  let last = null;
  await browser.waitUntil(
    () => {
      try {
        last = JSON.parse(readFileSync(path, "utf8"));
        return check(last);
      } catch {
        return false;
      }
    },
    { timeout: 10_000, timeoutMsg: `${file} never matched; last read ${JSON.stringify(last)?.slice(0, 2000)}` },
  );
  return last;
}
