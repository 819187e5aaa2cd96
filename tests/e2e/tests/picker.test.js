// The model picker driven with real keys in the real window: a click opens it, the arrows and
// Enter choose an installed model, Escape closes the topmost layer only, Tab stays inside the open
// picker and inside the remove question above it, and the focus goes back to the trigger or, after
// a removal, to the row in the removed one's place.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { freshDataHome, startApp } from "../support/app.js";
import { openQuickChat, storedListMatching, waitForSettled } from "../support/chatPage.js";
import { startModelServer } from "../support/modelServer.js";
import { pointIn, pointerButtons, pressKeys, programWindow } from "../support/realInput.js";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** A quick chat on "qwen3:8b" with the other models installed too, in the started program. */
async function withPickerChat(run, others = ["mistral-nemo:12b"]) {
  const home = freshDataHome();
  mkdirSync(join(home, "TolvaneLocal"), { recursive: true });
  const chat = { id: "1", title: "Picked", messages: [{ role: "user", content: "hi" }], createdAt: 1, updatedAt: 1, model: "qwen3:8b" };
  writeFileSync(join(home, "TolvaneLocal", "quick_chats.json"), JSON.stringify([chat]));
  const server = await startModelServer({ models: ["qwen3:8b", ...others] });
  const app = await startApp({ dataHome: home, env: { TOLVANE_MODEL_SERVER: server.address } });
  try {
    await waitForSettled(app.browser);
    await openQuickChat(app.browser);
    await run(app.browser, home);
  } finally {
    await app.stop();
    await server.stop();
  }
}

/** What the keys act on: the open layers, and where the focus is. */
function pickerState(browser) {
  return browser.execute(() => {
    const focus = document.activeElement;
    const box = focus?.getBoundingClientRect();
    // Whatever the pointer would meet at the middle of the focused element, were it pressed there.
    const top = box && box.width > 0 ? document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) : null;
    return {
      open: document.querySelector(".model-picker") !== null,
      dialog: document.querySelector(".modal-overlay") !== null,
      name: document.querySelector(".model-trigger-name")?.textContent,
      focus: focus === document.body ? "the page's body" : focus?.className ?? "",
      focusText: focus === document.body ? "" : focus?.textContent ?? "",
      // Each element once in document order: the position names the element that has the focus.
      focusAt: [...document.querySelectorAll("*")].indexOf(focus),
      focusInPicker: document.querySelector(".model-picker")?.contains(focus) ?? false,
      focusInDialog: document.querySelector(".modal-card")?.contains(focus) ?? false,
      focusCovered: top !== null && focus !== null && !focus.contains(top),
      focusedModel: focus?.querySelector(".model-picker-subtitle")?.textContent ?? null,
      focusRow: focus?.closest(".model-picker-row")?.querySelector(".model-picker-subtitle")?.textContent ?? null,
      quickChats: document.querySelectorAll(".sidebar-quick-section .history-item").length,
    };
  });
}

async function settles(browser, check, what) {
  let last = null;
  try {
    await browser.waitUntil(async () => check((last = await pickerState(browser))), { timeout: 5_000 });
  } catch {
    assert.fail(`${what}: ${JSON.stringify(last)}`);
  }
}

describe("model picker", { timeout: 90_000 }, () => {
  test("arrows and Enter choose an installed model, Escape closes, the focus returns to the trigger", async () => {
    await withPickerChat(async (browser, home) => {
      const window = await programWindow();
      await pointerButtons(window, await pointIn(browser, ".model-trigger"), 1);
      await settles(browser, (s) => s.open && s.focusedModel === "Mistral Nemo 12B", "the picker did not open on its installed row");
      // One other installed model: the arrows stay on it.
      await pressKeys("Down");
      await settles(browser, (s) => s.focusedModel === "Mistral Nemo 12B", "the down arrow left the only choosable row");
      await pressKeys("Return");
      await settles(
        browser,
        (s) => !s.open && s.name === "Mistral Nemo 12B" && s.focus.includes("model-trigger"),
        "Enter did not choose the row and give the focus back",
      );
      await storedListMatching(browser, home, "quick_chats.json", (list) => list[0]?.model === "mistral-nemo:12b");

      // The trigger has the keys: Enter opens the picker again, Escape closes it.
      await pressKeys("Return");
      await settles(browser, (s) => s.open && s.focusedModel === "Qwen 3 8B", "Enter on the trigger did not open the picker");
      await pressKeys("Escape");
      await settles(browser, (s) => !s.open && s.focus.includes("model-trigger"), "Escape did not close the picker");
      assert.equal((await pickerState(browser)).name, "Mistral Nemo 12B");
    });
  });

  test("Escape in the remove question closes the question only, and the focus is never left under its overlay", async () => {
    await withPickerChat(async (browser) => {
      const window = await programWindow();
      await pointerButtons(window, await pointIn(browser, ".model-trigger"), 1);
      await settles(browser, (s) => s.open && s.focusedModel === "Mistral Nemo 12B", "the picker did not open on its installed row");
      // From the row, Tab reaches its own "Remove", and Enter asks the question.
      await pressKeys("Tab");
      await settles(browser, (s) => s.focus.includes("model-picker-remove"), "Tab did not reach the row's Remove");
      await pressKeys("Return");
      await settles(browser, (s) => s.dialog && s.open, "Remove did not ask");
      await settles(browser, (s) => !s.focusCovered, "the question left the focus under its overlay");

      await pressKeys("Escape");
      await settles(
        browser,
        (s) => !s.dialog && s.open && s.focusInPicker && !s.focusCovered,
        "Escape did not close the question alone and give the focus back to the picker",
      );
      await pressKeys("Escape");
      await settles(browser, (s) => !s.dialog && !s.open && s.focus.includes("model-trigger"), "a second Escape did not close the picker");
      assert.equal((await pickerState(browser)).name, "Qwen 3 8B");
    });
  });

  test("after a model is removed from the picker, Tab goes back into the picker, not to the page under it", async () => {
    await withPickerChat(async (browser) => {
      const window = await programWindow();
      await pointerButtons(window, await pointIn(browser, ".model-trigger"), 1);
      await settles(browser, (s) => s.open && s.focusedModel === "Mistral Nemo 12B", "the picker did not open on its installed row");
      await pointerButtons(window, await pointIn(browser, ".model-picker-remove"), 1);
      await settles(browser, (s) => s.dialog, "Remove did not ask");
      await pointerButtons(window, await pointIn(browser, ".modal-delete"), 1);
      // The removed model's row offers its install again: the Remove that had the focus is gone.
      await browser.waitUntil(
        () => browser.execute(() => document.querySelector(".model-picker .model-picker-remove") === null && document.querySelector(".model-picker .model-picker-install") !== null),
        { timeout: 5_000, timeoutMsg: "the model was not removed" },
      );
      await settles(browser, (s) => !s.dialog && s.open, "the question did not close");
      await pressKeys("Tab");
      await settles(browser, (s) => s.open && s.focusInPicker && !s.focusCovered, "Tab did not go back into the open picker");
    });
  });

  test("Tab and Shift+Tab never take the focus out of the open picker", async () => {
    await withPickerChat(async (browser) => {
      const window = await programWindow();
      await pointerButtons(window, await pointIn(browser, ".model-trigger"), 1);
      await settles(browser, (s) => s.open && s.focusedModel === "Mistral Nemo 12B", "the picker did not open on its installed row");
      const controls = await browser.execute(() => document.querySelectorAll(".model-picker button").length);
      // Enough presses to pass every control of the picker and come round again.
      for (const key of ["Tab", "shift+Tab"]) {
        const visited = new Set();
        for (let press = 0; press < controls + 2; press += 1) {
          const before = (await pickerState(browser)).focusAt;
          await pressKeys(key);
          await settles(browser, (s) => s.focusAt !== before, `${key} did not move the focus`);
          const after = await pickerState(browser);
          assert.ok(after.open && after.focusInPicker && !after.focusCovered, `${key} left the focus outside the open picker: ${JSON.stringify(after)}`);
          visited.add(after.focusText);
        }
        assert.ok(visited.has("Manage quick model list") && visited.has("Remove"), `${key} skipped controls: ${[...visited]}`);
      }
    });
  });

  test("a confirmed removal puts the focus on the row in the removed one's place, at once and for good", async () => {
    await withPickerChat(
      async (browser, home) => {
        const window = await programWindow();
        await pointerButtons(window, await pointIn(browser, ".model-trigger"), 1);
        await settles(browser, (s) => s.open && s.focusedModel === "Mistral Nemo 12B", "the picker did not open on its first installed row");
        // All by keys: the row's Remove, the question, its own Remove, confirmed.
        await pressKeys("Tab");
        await settles(browser, (s) => s.focus.includes("model-picker-remove"), "Tab did not reach the row's Remove");
        await pressKeys("Return");
        await settles(browser, (s) => s.dialog && s.focusText === "Cancel", "Remove did not ask");
        await pressKeys("Tab");
        await settles(browser, (s) => s.focus.includes("modal-delete"), "Tab did not reach the question's Remove");
        await pressKeys("Return");
        await settles(browser, (s) => !s.dialog, "the question did not close");
        const confirmed = Date.now();

        const inPlace = (s) => s.open && !s.dialog && s.focusedModel === "GPT OSS 20B" && s.focusInPicker && !s.focusCovered;
        await sleep(100);
        const soon = await pickerState(browser);
        assert.ok(inPlace(soon), `100 ms after the removal the focus is not on the next row: ${JSON.stringify(soon)}`);
        await browser.waitUntil(
          () => browser.execute(() => document.querySelectorAll(".model-picker .model-picker-remove").length === 1 && document.querySelector(".model-picker .model-picker-install") !== null),
          { timeout: 5_000, timeoutMsg: "the model was not removed" },
        );
        await sleep(Math.max(0, confirmed + 3_000 - Date.now()));
        const later = await pickerState(browser);
        assert.ok(inPlace(later), `3 s after the removal the focus is not on the next row: ${JSON.stringify(later)}`);

        // The picker has the keys: Down stays on the one row left to choose, Return chooses it.
        await pressKeys("Down");
        await settles(browser, (s) => inPlace(s), "Down took the focus off the row left to choose");
        await pressKeys("Return");
        await settles(browser, (s) => !s.open && s.name === "GPT OSS 20B" && s.focus.includes("model-trigger"), "Return did not choose the row");
        await storedListMatching(browser, home, "quick_chats.json", (list) => list.length === 1 && list[0].model === "gpt-oss:20b");
      },
      ["mistral-nemo:12b", "gpt-oss:20b"],
    );
  });

  test("Tab and Shift+Tab never take the focus out of the remove question; Escape and Return then create no chat", async () => {
    await withPickerChat(async (browser) => {
      const window = await programWindow();
      await pointerButtons(window, await pointIn(browser, ".model-trigger"), 1);
      await settles(browser, (s) => s.open && s.focusedModel === "Mistral Nemo 12B", "the picker did not open on its installed row");
      await pressKeys("Tab");
      const remove = (s) => s.focus.includes("model-picker-remove") && s.focusRow === "Mistral Nemo 12B";
      await settles(browser, remove, "Tab did not reach the row's Remove");
      await pressKeys("Return");
      await settles(browser, (s) => s.dialog && s.focusInDialog, "Remove did not ask");
      const before = await pickerState(browser);

      // The question has two buttons: three rounds each way pass every control of the page it could leak to.
      for (const key of ["Tab", "shift+Tab"]) {
        const visited = new Set();
        for (let press = 0; press < 6; press += 1) {
          const from = (await pickerState(browser)).focusAt;
          await pressKeys(key);
          await settles(browser, (s) => s.focusAt !== from || !s.focusInDialog, `${key} did not move the focus`);
          const after = await pickerState(browser);
          assert.ok(after.dialog && after.focusInDialog && !after.focusCovered, `${key} took the focus out of the question: ${JSON.stringify(after)}`);
          visited.add(after.focusText);
        }
        assert.deepEqual([...visited].sort(), ["Cancel", "Remove"], `${key} skipped a button of the question`);
      }

      await pressKeys("Escape");
      await settles(
        browser,
        (s) => !s.dialog && s.open && remove(s) && !s.focusCovered,
        "Escape did not close the question alone and give the focus back to the Remove that asked",
      );
      // Return acts on that Remove, in the picker: it asks again, and nothing under the picker hears it.
      await pressKeys("Return");
      await settles(browser, (s) => s.dialog && s.open && s.focusText === "Cancel", "Return did not ask again");
      await sleep(500);
      const after = await pickerState(browser);
      assert.equal(after.quickChats, before.quickChats, `a key reached the sidebar under the picker: ${JSON.stringify(after)}`);
    });
  });
});
