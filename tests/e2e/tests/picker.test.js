// The model picker driven with real keys in the real window: a click opens it, the arrows and
// Enter choose an installed model, Escape closes it, and the focus goes back to the trigger.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { freshDataHome, startApp } from "../support/app.js";
import { openQuickChat, storedListMatching, waitForSettled } from "../support/chatPage.js";
import { startModelServer } from "../support/modelServer.js";
import { pointIn, pointerButtons, pressKeys, programWindow } from "../support/realInput.js";

describe("model picker", { timeout: 60_000 }, () => {
  test("arrows and Enter choose an installed model, Escape closes, the focus returns to the trigger", async () => {
    const home = freshDataHome();
    mkdirSync(join(home, "TolvaneLocal"), { recursive: true });
    const chat = { id: "1", title: "Picked", messages: [{ role: "user", content: "hi" }], createdAt: 1, updatedAt: 1, model: "qwen3:8b" };
    writeFileSync(join(home, "TolvaneLocal", "quick_chats.json"), JSON.stringify([chat]));
    const server = await startModelServer({ models: ["qwen3:8b", "mistral-nemo:12b"] });
    const app = await startApp({ dataHome: home, env: { TOLVANE_MODEL_SERVER: server.address } });
    try {
      const { browser } = app;
      await waitForSettled(browser);
      await openQuickChat(browser);
      const state = () =>
        browser.execute(() => ({
          open: document.querySelector(".model-picker") !== null,
          name: document.querySelector(".model-trigger-name")?.textContent,
          focus: document.activeElement?.className ?? "",
          focusedModel: document.activeElement?.querySelector(".model-picker-subtitle")?.textContent ?? null,
        }));
      const settles = async (check, what) => {
        let last = null;
        try {
          await browser.waitUntil(async () => check((last = await state())), { timeout: 5_000 });
        } catch {
          assert.fail(`${what}: ${JSON.stringify(last)}`);
        }
      };
      const window = await programWindow();
      await pointerButtons(window, await pointIn(browser, ".model-trigger"), 1);
      await settles((s) => s.open && s.focusedModel === "Mistral Nemo 12B", "the picker did not open on its installed row");
      // One other installed model: the arrows stay on it.
      await pressKeys("Down");
      await settles((s) => s.focusedModel === "Mistral Nemo 12B", "the down arrow left the only choosable row");
      await pressKeys("Return");
      await settles(
        (s) => !s.open && s.name === "Mistral Nemo 12B" && s.focus.includes("model-trigger"),
        "Enter did not choose the row and give the focus back",
      );
      await storedListMatching(browser, home, "quick_chats.json", (list) => list[0]?.model === "mistral-nemo:12b");

      // The trigger has the keys: Enter opens the picker again, Escape closes it.
      await pressKeys("Return");
      await settles((s) => s.open && s.focusedModel === "Qwen 3 8B", "Enter on the trigger did not open the picker");
      await pressKeys("Escape");
      await settles((s) => !s.open && s.focus.includes("model-trigger"), "Escape did not close the picker");
      assert.equal((await state()).name, "Mistral Nemo 12B");
    } finally {
      await app.stop();
      await server.stop();
    }
  });
});
