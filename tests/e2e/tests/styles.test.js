// The page's look in the real web view: computed styles of the frame, the sidebar, the header and
// the settings window, read from the table in styleTable.json.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { freshDataHome, reloadPage, screenshot, startApp, waitForPage } from "../support/app.js";
import { waitForSettled } from "../support/chatPage.js";

const TIMEOUT = { timeout: 120_000 };
const table = JSON.parse(readFileSync(new URL("../styleTable.json", import.meta.url), "utf8"));

// A stored conversation is user content, so the first-run wizard stays away and the frame shows.
function dataHomeWithConversation() {
  const home = freshDataHome();
  const folder = join(home, "TolvaneLocal");
  mkdirSync(folder, { recursive: true });
  const session = {
    id: "1700000000000",
    title: "Style check",
    model: "",
    messages: [
      { role: "user", content: "Hello" },
      { role: "assistant", content: "Hello there." },
    ],
    createdAt: 1700000000000,
    updatedAt: 1700000000000,
  };
  writeFileSync(join(folder, "quick_chats.json"), JSON.stringify([session]));
  writeFileSync(join(folder, "workspace_chats.json"), JSON.stringify([{ ...session, id: "1700000000001", workspaceBlocks: [], files: [] }]));
  return home;
}

/** Every property of every rule whose computed value differs from the table, or a missing element. */
async function differences(browser, rules) {
  return browser.execute((rules) => {
    const found = [];
    for (const { selector, expect } of rules) {
      const element = document.querySelector(selector);
      if (!element) {
        found.push({ selector, missing: true });
        continue;
      }
      const style = getComputedStyle(element);
      for (const [property, value] of Object.entries(expect)) {
        const actual = style.getPropertyValue(property);
        if (actual !== value) found.push({ selector, property, expected: value, actual });
      }
    }
    return found;
  }, rules);
}

/**
 * Waits until every finite animation and transition has run to its end: a click starts colour
 * transitions, and a computed style read half-way through them is a value between two rules.
 */
async function transitionsEnded(browser) {
  await browser.executeAsync((done) => {
    const finite = document.getAnimations().filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity);
    Promise.all(finite.map((animation) => animation.finished.catch(() => null))).then(() => done(true));
  });
}

describe("computed styles", TIMEOUT, () => {
  let app;
  before(async () => {
    app = await startApp({ dataHome: dataHomeWithConversation() });
    await waitForPage(app.browser);
  });
  after(async () => {
    await app?.stop();
  });

  test("the document's static frame draws the shell and its columns where and as the app draws them", async () => {
    const { browser } = app;
    await reloadPage(browser);
    await waitForSettled(browser);
    // The served document's root, laid out in place of the app's for one synchronous look (no frame
    // is drawn in between), against the app's own boxes.
    const frames = await browser.executeAsync((done) => {
      const look = (root) =>
        [".app-shell", ".sidebar", ".chat-main", ".workspace-panel"].map((selector) => {
          const box = root.querySelector(selector);
          if (!box) return { selector, missing: true };
          const { x, y, width, height } = box.getBoundingClientRect();
          const style = getComputedStyle(box);
          return { selector, x, y, width, height, background: `${style.backgroundColor} ${style.backgroundImage}` };
        });
      fetch(location.href)
        .then((response) => response.text())
        .then((html) => {
          const appRoot = document.getElementById("root");
          const drawn = look(appRoot);
          const staticRoot = new DOMParser().parseFromString(html, "text/html").getElementById("root");
          appRoot.id = "";
          appRoot.style.display = "none";
          document.body.append(staticRoot);
          const staticFrame = look(staticRoot);
          staticRoot.remove();
          appRoot.style.display = "";
          appRoot.id = "root";
          done({ drawn, staticFrame });
        }, (error) => done({ error: String(error) }));
    });
    assert.deepEqual(frames.staticFrame, frames.drawn);
  });

  for (const state of table.states) {
    test(state.name, async () => {
      const { browser } = app;
      await reloadPage(browser);
      await waitForSettled(browser);
      for (const step of state.before) {
        // A window whose code is fetched when first opened appears a moment after the click.
        await browser.waitUntil(() =>
          browser.execute((selector) => document.querySelector(selector) !== null, step.click),
        );
        await browser.execute((selector) => document.querySelector(selector).click(), step.click);
      }
      await transitionsEnded(browser);
      await screenshot(browser, `styles-${state.name.replaceAll(" ", "-")}`);
      assert.deepEqual(await differences(browser, state.rules), []);
    });
  }
});
