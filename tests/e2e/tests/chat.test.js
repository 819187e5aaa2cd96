// Chat in the real window against the fake model server: answers stream in, Stop keeps what came,
// sends of other sessions wait their turn, failures of the server read as their messages, and what was
// said survives a restart.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, statSync, watch, writeFileSync } from "node:fs";
import { join } from "node:path";
import { freshDataHome, restartApp, startApp } from "../support/app.js";
import {
  ask,
  bubbles,
  composerButton,
  openQuickChat,
  openSession,
  storedListMatching,
  typeText,
  waitForBubbles,
  waitForSettled,
} from "../support/chatPage.js";
import { chatLine, startFront, startModelServer } from "../support/modelServer.js";
import { pointIn, pointerButtons, pressKeys, programWindow, inputChain } from "../support/realInput.js";

const TIMEOUT = { timeout: 120_000 };
const MODEL = "qwen3:8b";

function stream(lines, extra = {}) {
  return { method: "POST", path: "/api/chat", chunked: true, content_type: "application/x-ndjson", pieces: lines, times: 1, ...extra };
}

/** Records in the page every text the last reply bubble shows, so a test can see it grow. */
function recordReplyTexts(browser) {
  return browser.execute(() => {
    window.__replyTexts = [];
    const note = () => {
      const replies = document.querySelectorAll(".message-bubble.assistant:not(.typing):not(.queued)");
      const text = replies[replies.length - 1]?.textContent ?? "";
      if (window.__replyTexts[window.__replyTexts.length - 1] !== text) window.__replyTexts.push(text);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

/** Runs the body with a fresh program pointed at the server, and stops both after. */
async function withApp(server, body, dataHome = freshDataHome()) {
  const app = await startApp({ dataHome, env: { TOLVANE_MODEL_SERVER: server.address } });
  const holder = { app };
  try {
    await waitForSettled(app.browser);
    await body(holder);
  } catch (error) {
    error.message += `\n--- program output ---\n${holder.app.stderr().slice(-3000)}`;
    throw error;
  } finally {
    await holder.app.stop();
    await server.stop();
  }
}

describe("chat", TIMEOUT, () => {
  test("a streamed answer grows in place, Stop keeps the partial text, and both answers survive a restart", async () => {
    const server = await startModelServer({
      models: [MODEL],
      replies: [
        stream([chatLine("Rivers "), chatLine("carry "), chatLine("silt "), chatLine("to the sea."), chatLine("", true)], { delay_ms: 80 }),
        // The second answer stops coming after three lines; only Stop ends it.
        stream([chatLine("Mountains "), chatLine("rise "), chatLine("slowly"), chatLine(" and never"), chatLine("", true)], { stall_after: 3 }),
      ],
    });
    await withApp(server, async (holder) => {
      let { browser } = holder.app;
      await openQuickChat(browser);
      await recordReplyTexts(browser);

      await ask(browser, "Where does silt go?");
      await waitForBubbles(
        browser,
        (list) => list.at(-1)?.text === "Rivers carry silt to the sea.",
        "the first answer did not arrive whole",
      );
      const seen = await browser.execute(() => window.__replyTexts.filter((text) => text !== ""));
      assert.ok(seen.length >= 3, `the answer did not grow piece by piece: ${JSON.stringify(seen)}`);
      for (let i = 1; i < seen.length; i++) assert.ok(seen[i].startsWith(seen[i - 1]), `not appended: ${JSON.stringify(seen)}`);
      await browser.waitUntil(async () => (await composerButton(browser)) === "send", { timeout: 5_000 });
      const title = await browser.execute(() => document.querySelector(".history-item.active .history-title")?.textContent);
      assert.equal(title, "Where does silt go?");

      await ask(browser, "And mountains?");
      await waitForBubbles(browser, (list) => list.at(-1)?.text === "Mountains rise slowly", "the second answer did not start");
      assert.equal(await composerButton(browser), "stop");
      await browser.execute(() => document.querySelector(".send-btn.stop").click());
      await browser.waitUntil(async () => (await composerButton(browser)) === "send", {
        timeout: 5_000,
        timeoutMsg: "Stop did not end the generation",
      });
      const expected = [
        { role: "user", text: "Where does silt go?" },
        { role: "assistant", text: "Rivers carry silt to the sea." },
        { role: "user", text: "And mountains?" },
        { role: "assistant", text: "Mountains rise slowly" },
      ];
      assert.deepEqual(await bubbles(browser), expected);
      await storedListMatching(browser, holder.app.dataHome, "quick_chats.json", (list) =>
        list.some((chat) => chat.messages.length === 4 && chat.messages[3].content === "Mountains rise slowly"),
      );

      holder.app = await restartApp(holder.app);
      browser = holder.app.browser;
      await waitForSettled(browser);
      await openQuickChat(browser);
      await openSession(browser, "Where does silt go?");
      assert.deepEqual(await bubbles(browser), expected);
    });
  });

  test("a second session's question waits as Queued… and runs when the first answer has ended", async () => {
    const server = await startModelServer({ models: [MODEL], chat_answer: "Tides follow the moon." });
    const front = await startFront(server.port);
    try {
      await withApp({ address: front.address, stop: () => server.stop() }, async ({ app }) => {
        const { browser } = app;
        // The quick chat's answer is held after its first word; the slot is shared by both modes.
        await openQuickChat(browser);
        front.holdChatAfter(1);
        await ask(browser, "Why are there tides?");
        await front.held();
        await waitForBubbles(browser, (list) => list.at(-1)?.text === "Tides", "the first answer did not start");

        // A new workspace takes the model in use.
        await browser.execute(() => document.querySelector(".sidebar > .new-chat-btn").click());
        await ask(browser, "What pulls the sea?");
        const waiting = await waitForBubbles(
          browser,
          (list) => list.at(-1)?.role === "queued",
          "the second question did not wait in the queue",
        );
        assert.deepEqual(waiting, [
          { role: "user", text: "What pulls the sea?" },
          { role: "queued", text: "Queued…" },
        ]);
        // Only the generating session offers Stop; the waiting one cannot send again.
        assert.equal(await composerButton(browser), "send");
        assert.equal(await browser.execute(() => document.querySelector(".send-btn").disabled), true);
        const itemMarkers = () =>
          browser.execute(() =>
            Object.fromEntries(
              [...document.querySelectorAll(".history-item")].map((item) => [
                item.querySelector(".history-title").textContent,
                { spin: item.querySelector(".history-spin") !== null, queued: item.querySelector(".history-queue") !== null },
              ]),
            ),
          );
        // The sidebar marks the sessions out of view: the generating one spins, the waiting one queues.
        assert.deepEqual((await itemMarkers())["Why are there tides?"], { spin: true, queued: false });
        await openQuickChat(browser);
        assert.deepEqual((await itemMarkers())["What pulls the sea?"], { spin: false, queued: true });
        assert.equal(await composerButton(browser), "stop");
        assert.equal(front.chatRequests().length, 1);

        front.release();
        await waitForBubbles(
          browser,
          (list) => list.at(-1)?.text === "Tides follow the moon.",
          "the first answer did not end whole",
        );
        await openSession(browser, "What pulls the sea?");
        await waitForBubbles(
          browser,
          (list) => list.length === 2 && list[1].role === "assistant" && list[1].text === "Tides follow the moon.",
          "the queued question was not answered after the first",
        );
        const requests = front.chatRequests();
        assert.equal(requests.length, 2);
        assert.deepEqual(
          requests.map((body) => body.messages.filter((message) => message.role === "user").map((message) => message.content)),
          [["Why are there tides?"], ["What pulls the sea?"]],
        );
      });
    } finally {
      await front.stop();
    }
  });

  test("failures of the model server read as their messages, and partial text gives way to the error", async () => {
    const server = await startModelServer({
      models: [MODEL],
      replies: [
        {
          method: "POST",
          path: "/api/chat",
          status: 500,
          body: { error: "model requires more system memory (12.3 GiB) than is available (3.1 GiB)" },
          times: 1,
        },
        stream([chatLine("Half an "), chatLine("answer"), '{"error":"llama runner process has terminated: exit status 2"}\n'], {
          delay_ms: 30,
        }),
      ],
    });
    await withApp(server, async ({ app }) => {
      const { browser } = app;
      await openQuickChat(browser);
      const cases = [
        {
          question: "First question",
          reply:
            "This model couldn't be loaded — not enough memory is available right now. Try waiting a moment, restarting the app, or choosing a lighter model.",
        },
        { question: "Second question", reply: "This model couldn't be started. Try reselecting it, or restarting the app." },
        {
          question: "Third question",
          before: () => server.stop(),
          reply: "Can't reach the local AI service right now. Check that Ollama is running.",
        },
      ];
      for (const { question, reply, before } of cases) {
        await before?.();
        await ask(browser, question);
        await waitForBubbles(
          browser,
          (list) => list.at(-2)?.text === question && list.at(-1)?.text === reply,
          `"${question}" did not end with its failure text`,
        );
        await browser.waitUntil(async () => (await composerButton(browser)) === "send", { timeout: 5_000 });
      }
      // A failed reply is a reply like any other: it is kept and offers its actions.
      const saveButtons = await browser.execute(() => document.querySelectorAll(".msg-save-btn").length);
      assert.equal(saveButtons, 3);
    });
  });

  test("a long history opens and streams at the very bottom; scrolled up, it stays put; all of it can be selected", async () => {
    // Replies of very different heights, so that no estimate of a group's height is right.
    const messages = [];
    for (let i = 0; i < 1_230; i++) {
      const words = i % 9 === 4 ? 400 : 6;
      messages.push({ role: i % 2 === 0 ? "user" : "assistant", content: `m${i} ${"lorem ipsum ".repeat(words)}`.trim() });
    }
    const home = freshDataHome();
    mkdirSync(join(home, "TolvaneLocal"), { recursive: true });
    writeFileSync(
      join(home, "TolvaneLocal", "quick_chats.json"),
      JSON.stringify([
        { id: "2", title: "Short chat", messages: [{ role: "user", content: "hi" }], createdAt: 2, updatedAt: 2, model: MODEL },
        { id: "1", title: "Long history", messages, createdAt: 1, updatedAt: 1, model: MODEL },
      ]),
    );
    const answer = (word, lines, delay) =>
      stream([...Array.from({ length: lines }, (_, i) => chatLine(`${word}${i}\n\n`)), chatLine("", true)], { delay_ms: delay });
    // The second answer lasts 8 s, long enough for the test to scroll up on a slow machine while it streams.
    const server = await startModelServer({ models: [MODEL], replies: [answer("a", 40, 25), answer("b", 80, 100)] });
    await withApp(
      server,
      async ({ app }) => {
        const { browser } = app;
        const view = () =>
          browser.execute(() => {
            const area = document.querySelector(".messages-area");
            const groups = [...area.querySelectorAll(".message-group")];
            return {
              fromBottom: area.scrollHeight - area.scrollTop - area.clientHeight,
              skipped: groups.map((group) => getComputedStyle(group).contentVisibility === "auto"),
              last: [...area.querySelectorAll(".message-bubble")].at(-1)?.textContent.trim(),
            };
          });
        /** Waits until the view is at the bottom and still is a moment later. */
        const settlesAtBottom = async (what) => {
          let last = null;
          for (let round = 0; round < 2; round++) {
            await browser.waitUntil(async () => (last = await view()).fromBottom <= 1, {
              timeout: 15_000,
              interval: 100,
              timeoutMsg: `${what}: ${JSON.stringify(last?.fromBottom)} px short of the bottom`,
            });
            await browser.pause(700);
          }
          return last;
        };
        await openQuickChat(browser);
        await openSession(browser, "Long history");
        const opened = await settlesAtBottom("the long history did not open at its bottom");
        assert.deepEqual(opened.skipped, [...Array(12).fill(true), false]);

        // Everything is there to select, drawn or not.
        const selected = await browser.execute(() => {
          const area = document.querySelector(".messages-area");
          getSelection().selectAllChildren(area);
          const text = getSelection().toString();
          getSelection().removeAllRanges();
          return { first: text.startsWith("m0 lorem"), all: (text.match(/\bm\d+ /g) ?? []).length };
        });
        assert.deepEqual(selected, { first: true, all: 1_230 });

        await ask(browser, "Keep going");
        await browser.waitUntil(async () => (await view()).last?.includes("a5"), { timeout: 15_000 });
        assert.ok((await view()).fromBottom <= 1, "the streaming answer was not followed");
        await browser.waitUntil(async () => (await composerButton(browser)) === "send", { timeout: 15_000 });
        await settlesAtBottom("the end of the answer was not in view");

        // Scrolled up while the next answer streams, the list stays where the user left it.
        await ask(browser, "And more");
        await browser.waitUntil(async () => (await view()).last?.includes("b2"), { timeout: 15_000 });
        // One press of Home in the list, while pieces keep coming.
        const window = await programWindow();
        await pointerButtons(window, await pointIn(browser, ".messages-area", 0.02, 0.5), 1);
        await pressKeys("Home");
        // The engine animates the scroll; the list gets there without being scrolled again.
        await browser.waitUntil(() => browser.execute(() => document.querySelector(".messages-area").scrollTop < 30_000), {
          timeout: 5_000,
          timeoutMsg: "the list could not be scrolled up",
        });
        assert.ok(!(await view()).last.includes("b79"), "the answer ended before the list was scrolled up");
        await browser.waitUntil(async () => (await composerButton(browser)) === "send", { timeout: 15_000 });
        const after = await view();
        assert.ok(after.last.startsWith("b0") && after.last.includes("b79"), `the second answer did not end whole: ${after.last}`);
        assert.ok(after.fromBottom > 10_000, `scrolled up, the list still followed the answer (${after.fromBottom} px from the bottom)`);
      },
      home,
    );
  });});

describe("following a streaming answer", { timeout: 240_000 }, () => {
  test("one gesture up stops following at once, every time; the bottom resumes it", async () => {
    const history = Array.from({ length: 30 }, (_, i) => ({
      role: i % 2 === 0 ? "user" : "assistant",
      content: `m${i} ${"lorem ipsum dolor ".repeat(60)}`.trim(),
    }));
    const home = freshDataHome();
    mkdirSync(join(home, "TolvaneLocal"), { recursive: true });
    writeFileSync(
      join(home, "TolvaneLocal", "quick_chats.json"),
      JSON.stringify([{ id: "1", title: "Long read", messages: history, createdAt: 1, updatedAt: 1, model: MODEL }]),
    );
    // Word-sized pieces every 30 ms, for longer than the test needs; Stop ends the answer.
    const words = Array.from({ length: 6_000 }, (_, i) => chatLine(`w${i} `));
    const server = await startModelServer({ models: [MODEL], replies: [stream([...words, chatLine("", true)], { delay_ms: 30 })] });
    await withApp(
      server,
      async ({ app }) => {
        const { browser } = app;
        const view = () =>
          browser.execute(() => {
            const area = document.querySelector(".messages-area");
            return {
              top: area.scrollTop,
              fromBottom: area.scrollHeight - area.scrollTop - area.clientHeight,
              answer: document.querySelector(".message-row.assistant:last-of-type .message-bubble")?.textContent.length ?? 0,
            };
          });
        const atBottom = async (what) => {
          let last = null;
          try {
            await browser.waitUntil(async () => (last = await view()).fromBottom <= 1, { timeout: 10_000, interval: 20 });
          } catch {
            assert.fail(`${what}: ${JSON.stringify(last)}`);
          }
        };
        await openQuickChat(browser);
        await openSession(browser, "Long read");
        await atBottom("the chat did not open at its bottom");

        const window = await programWindow();
        const inList = await pointIn(browser, ".messages-area", 0.02, 0.5);
        // The keys scroll the list once it has been clicked.
        await pointerButtons(window, inList, 1);
        // A busy machine can hold X input back for a while: each input is waited for until the page
        // has it, so that what follows is measured from the moment the page got it.
        await browser.execute(() => {
          window.__inputs = 0;
          for (const type of ["keydown", "wheel"]) {
            document.addEventListener(type, () => (window.__inputs += 1), { capture: true, passive: true });
          }
        });
        const give = async (input) => {
          const before = await browser.execute(() => window.__inputs);
          await input();
          await browser.waitUntil(() => browser.execute((before) => window.__inputs > before, before), {
            timeout: 10_000,
            interval: 10,
            timeoutMsg: "the page never got the input",
          });
        };
        // Wheel notches down bring the list back to its bottom whatever has the keys. An engine scroll
        // still under way (a key's animation can pause on a busy machine) may swallow them: this setup
        // step, not a gesture under test, gives them again until the list moves.
        const toBottom = async () => {
          for (let attempt = 0; attempt < 5; attempt += 1) {
            const start = (await view()).top;
            await give(() => pointerButtons(window, inList, ...Array(12).fill(5)));
            const moved = await browser.waitUntil(async () => (await view()).top > start, { timeout: 1_000, interval: 20 }).then(
              () => true,
              () => false,
            );
            if (moved) return;
          }
        };
        const gestures = {
          "a wheel notch up": () => give(() => pointerButtons(window, inList, 4)),
          "Page Up": () => give(() => pressKeys("Prior")),
          "the up arrow": () => give(() => pressKeys("Up")),
        };
        // With nothing streaming, each gesture moves the list up, and the wheel brings it back.
        for (const [kind, gesture] of Object.entries(gestures)) {
          const before = await view();
          await gesture();
          await browser.waitUntil(async () => (await view()).top < before.top - 20, {
            timeout: 3_000,
            timeoutMsg: `${kind} did not move the list`,
          });
          await toBottom();
          await atBottom(`the wheel did not bring the list back after ${kind}`);
        }

        await ask(browser, "Read on");
        await browser.waitUntil(async () => (await view()).answer > 20, { timeout: 10_000, timeoutMsg: "the answer did not start" });
        // The send left the keys in the composer; a click gives them back to the list.
        await pointerButtons(window, inList, 1);
        const stopped = {};
        for (const [kind, gesture] of Object.entries(gestures)) {
          stopped[kind] = 0;
          for (let round = 0; round < 20; round += 1) {
            // Following: at the bottom while the answer grows.
            await atBottom(`${kind}, round ${round}: following did not resume at the bottom`);
            const before = await view();
            await gesture();
            await browser.pause(200);
            const after = await view();
            assert.ok(after.answer > before.answer, `${kind}, round ${round}: the answer did not grow meanwhile`);
            // Pulled back, the list is following again; stopped, the wheel takes it back to the bottom.
            if (after.fromBottom <= 20) continue;
            stopped[kind] += 1;
            await toBottom();
          }
        }
        assert.equal(await composerButton(browser), "stop", "the answer ended before the gestures did");
        await browser.execute(() => document.querySelector(".send-btn.stop").click());
        assert.deepEqual(stopped, Object.fromEntries(Object.keys(gestures).map((kind) => [kind, 20])));
      },
      home,
    );
  });
});

describe("saves while an answer streams", { timeout: 120_000 }, () => {
  test("a rename is in the store file at once, without waiting for the streamed text's next save", async () => {
    const home = freshDataHome();
    const folder = join(home, "TolvaneLocal");
    mkdirSync(folder, { recursive: true });
    const chat = (id, title) => ({ id, title, messages: [{ role: "user", content: "hi" }], createdAt: Number(id), updatedAt: Number(id), model: MODEL });
    writeFileSync(join(folder, "quick_chats.json"), JSON.stringify([chat("2", "Alpha"), chat("1", "Beta")]));
    const words = Array.from({ length: 400 }, (_, i) => chatLine(`w${i} `));
    const server = await startModelServer({ models: [MODEL], replies: [stream([...words, chatLine("", true)], { delay_ms: 30 })] });
    await withApp(
      server,
      async ({ app }) => {
        const { browser } = app;
        const file = join(folder, "quick_chats.json");
        const version = () => {
          const { mtimeMs, ino, size } = statSync(file);
          return `${ino}:${mtimeMs}:${size}`;
        };
        const titles = () => {
          try {
            return JSON.parse(readFileSync(file, "utf8")).map((c) => c.title);
          } catch {
            return [];
          }
        };
        await openQuickChat(browser);
        await openSession(browser, "Alpha");
        await ask(browser, "Tell me");
        await waitForBubbles(browser, (list) => list.at(-1)?.text.startsWith("w0 w1"), "the answer did not start");

        // Beta's new title is typed, not yet entered.
        await browser.execute(() => {
          const beta = [...document.querySelectorAll(".history-item")].find((item) => item.textContent.includes("Beta"));
          beta.querySelector(".history-menu-btn").click();
        });
        await (await browser.$(".history-rename-input")).waitForExist({ timeout: 5_000 });
        await browser.execute(() => document.querySelector(".history-rename-input").select());
        await typeText(browser, "Beta renamed");

        // Just after a save of the streamed text has landed, the next one is half a second away.
        const before = version();
        while (version() === before) await new Promise((resolve) => setTimeout(resolve, 2));
        const landed = Date.now();
        await browser.keys("Enter");
        while (!titles().includes("Beta renamed")) {
          assert.ok(Date.now() - landed < 5_000, "the rename never reached the file");
          await new Promise((resolve) => setTimeout(resolve, 2));
        }
        const took = Date.now() - landed;
        assert.equal(await composerButton(browser), "stop", "the answer ended before the rename was saved");
        assert.ok(took < 350, `the rename reached the file ${took} ms after the streamed text's save`);
      },
      home,
    );
  });

  test("a rename made while a large store's save is in flight is written as soon as that save ends, not with the next spaced save", async (t) => {
    const home = freshDataHome();
    const folder = join(home, "TolvaneLocal");
    const file = join(folder, "quick_chats.json");
    mkdirSync(folder, { recursive: true });
    // 16 MB of earlier conversation: each save of the store holds the page for a while, is a while on
    // its way, and spaces the saves of streamed text by seconds.
    const archive = Array.from({ length: 1_600 }, (_, i) => ({
      role: i % 2 === 0 ? "user" : "assistant",
      content: `${i} ${"lorem ipsum dolor sit amet ".repeat(370)}`,
    }));
    const chat = (id, title, messages = []) => ({ id, title, messages, createdAt: Number(id), updatedAt: Number(id), model: MODEL });
    writeFileSync(file, JSON.stringify([chat("4", "Alpha", [{ role: "user", content: "hi" }]), chat("3", "Beta"), chat("2", "Gamma"), chat("1", "Archive", archive)]));
    // A piece every 40 ms for far longer than the test: the answer is still streaming when it ends.
    const words = Array.from({ length: 2_000 }, (_, i) => chatLine(`w${i} `));
    const server = await startModelServer({ models: [MODEL], replies: [stream([...words, chatLine("", true)], { delay_ms: 40 })] });
    await withApp(
      server,
      async ({ app }) => {
        const { browser } = app;
        await openQuickChat(browser);
        await openSession(browser, "Alpha");
        // Every version of the file as it lands: when, and what it holds.
        const versions = [];
        const watcher = watch(folder, (_type, name) => {
          if (name !== "quick_chats.json") return;
          const at = Date.now();
          try {
            const { ino } = statSync(file);
            if (versions.at(-1)?.ino === ino) return;
            const list = JSON.parse(readFileSync(file, "utf8"));
            versions.push({ at, ino, asked: list[0].messages.length > 1, titles: list.map((c) => c.title) });
          } catch {
            // A version replaced while it was read is read with the next event.
          }
        });
        try {
          // The page notes when each new title is entered and when the answer grows.
          await browser.execute(() => {
            window.__saveTest = { entered: {}, grew: [] };
            const log = window.__saveTest;
            document.addEventListener(
              "keydown",
              (event) => {
                if (event.target.classList.contains("history-rename-input")) log.entered[event.target.value] ??= Date.now();
              },
              true,
            );
            let answer = 0;
            new MutationObserver(() => {
              const length = document.querySelector(".message-row.assistant:last-of-type .message-bubble")?.textContent.length ?? 0;
              if (length > answer) log.grew.push(Date.now());
              answer = length;
            }).observe(document.body, { subtree: true, childList: true, characterData: true });
          });
          await ask(browser, "Tell me");
          await waitForBubbles(browser, (list) => list.at(-1)?.text.startsWith("w0 w1"), "the answer did not start");

          // Gamma's new title is typed, not yet entered; the pointer rests on Beta, so that its
          // pencil shows.
          const window = await programWindow();
          const hover = async (title) => {
            const part = (selector) =>
              browser.execute(
                (title, selector) => {
                  const item = [...document.querySelectorAll(".history-item")].find((e) => e.textContent.startsWith(title));
                  const box = (selector ? item.querySelector(selector) : item).getBoundingClientRect();
                  return box.width > 0 ? { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) } : null;
                },
                title,
                selector,
              );
            await pointerButtons(window, await part(null));
            let pencil = null;
            await browser.waitUntil(async () => (pencil = await part(".history-menu-btn")) !== null, { timeout: 5_000 });
            await pointerButtons(window, pencil);
            return pencil;
          };
          await pointerButtons(window, await hover("Gamma"), 1);
          await browser.waitUntil(() => browser.execute(() => document.activeElement?.classList.contains("history-rename-input")), {
            timeout: 10_000,
            timeoutMsg: "Gamma's rename input did not open",
          });
          await pressKeys("2");
          await hover("Beta");
          // Once the question's save has landed, no save is in flight and the next save of streamed
          // text is seconds away.
          await browser.waitUntil(() => versions.some((v) => v.asked), { timeout: 30_000, interval: 20, timeoutMsg: "the question was never saved" });

          // Leaving Gamma's input keeps its title, which is saved at once, and building that save's
          // text holds the page. The keys that follow wait for it, in order, and so come while the
          // save is on its way: back to Beta's pencil, which opens Beta's input, and a new title.
          const saves = versions.length;
          await inputChain("key", "shift+Tab", "shift+Tab", "Return", "2", "Return");
          await browser.waitUntil(() => versions.slice(saves).some((v) => v.titles.includes("Gamma2")), {
            timeout: 30_000,
            interval: 20,
            timeoutMsg: "Gamma's title was never saved",
          });
          const gamma = versions.findIndex((v, i) => i >= saves && v.titles.includes("Gamma2"));
          // From Gamma's input left to its save landed.
          const flight = versions[gamma].at - (await browser.execute(() => window.__saveTest.entered.Gamma2));
          // Sent as soon as the save in flight has ended, the rename takes about as long as that save;
          // the next spaced save would come many times later.
          const limit = 2.5 * flight;
          await browser
            .waitUntil(() => versions.some((v) => v.titles.includes("Beta2")), { timeout: limit + 5_000, interval: 20 })
            .catch(() => undefined);
          const log = await browser.execute(() => window.__saveTest);
          const beta = versions.findIndex((v) => v.titles.includes("Beta2"));
          assert.ok(beta !== -1, `the rename was not on disk ${limit + 5_000} ms after the save in flight landed, which took ${flight} ms`);
          assert.equal(beta, gamma + 1, "the rename did not go with the save after the one in flight");
          const waited = versions[beta].at - Math.max(versions[gamma].at, log.entered.Beta2);
          assert.ok(waited < limit, `the rename landed ${waited} ms after the save in flight, which took ${flight} ms`);
          // On a machine slow to hand the keys over, the rename can come after that save: it is then
          // saved at once, and only the timing above is checked.
          const inFlight = log.entered.Beta2 < versions[gamma].at && log.grew.some((at) => at > log.entered.Beta2 && at < versions[gamma].at);
          if (!inFlight) t.diagnostic(`the rename came ${log.entered.Beta2 - versions[gamma].at} ms after the save it was to meet had landed`);
          assert.equal(await composerButton(browser), "stop", "the answer ended before the rename was saved");
          await browser.execute(() => document.querySelector(".send-btn.stop").click());
        } finally {
          watcher.close();
        }
      },
      home,
    );
  });
});
