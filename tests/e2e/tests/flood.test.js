// A model server that floods lines as fast as they are read: the program stops reading while the page
// is behind, so neither the program nor the web process grows without limit, and Stop still ends the
// answer at once.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { startApp } from "../support/app.js";
import { ask, composerButton, openQuickChat, waitForSettled } from "../support/chatPage.js";
import { chatLine, startModelServer } from "../support/modelServer.js";

const MODEL = "qwen3:8b";
const FLOOD_MS = 20_000;
// Growth allowed over the flood; the answer itself grows all the while. Without the pushing back
// both processes grew by about 40 MB a second, so the flood's 20 seconds would reach twice this.
const GROWTH_LIMIT_MB = 400;
// The web process holds the answer it draws several times over (its text, the store's copy, the text
// of a save, the layout of its lines), so its growth is bounded per MB of answer drawn: the faster
// the page takes the flood, the longer the answer. Text it was sent but has not drawn would show here
// as growth without answer.
const WEB_GROWTH_PER_ANSWER_MB = 150;

/** Resident memory in MB of the program and of its largest web process, found in the driver's group. */
function memoryOf(group) {
  const figures = { program: 0, web: 0 };
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[2]) !== group) continue;
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const rss = Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${entry}/status`, "utf8"))?.[1] ?? 0) / 1024;
      if (name === "tolvane-local") figures.program = Math.max(figures.program, rss);
      if (name.startsWith("WebKitWebProces")) figures.web = Math.max(figures.web, rss);
    } catch {
      // The process has just ended.
    }
  }
  return figures;
}

describe("a flooding model server", { timeout: 180_000 }, () => {
  test("keeps the program within a fixed bound and the web process to what its answer holds, and Stop still ends the answer", async () => {
    const server = await startModelServer({
      models: [MODEL],
      replies: [
        {
          method: "POST",
          path: "/api/chat",
          chunked: true,
          content_type: "application/x-ndjson",
          pieces: [chatLine("Flood ")],
          repeat_last: true,
        },
      ],
    });
    const app = await startApp({ env: { TOLVANE_MODEL_SERVER: server.address } });
    try {
      const { browser } = app;
      await waitForSettled(browser);
      await openQuickChat(browser);
      const before = memoryOf(app.driverPid);
      assert.ok(before.program > 0 && before.web > 0, `processes not found: ${JSON.stringify(before)}`);
      await ask(browser, "Say it again and again");
      await browser.waitUntil(async () => (await composerButton(browser)) === "stop", { timeout: 10_000 });

      const peak = { ...before };
      const started = Date.now();
      while (Date.now() - started < FLOOD_MS) {
        await new Promise((resolve) => setTimeout(resolve, 500));
        const now = memoryOf(app.driverPid);
        peak.program = Math.max(peak.program, now.program);
        peak.web = Math.max(peak.web, now.web);
      }
      const growth = { program: peak.program - before.program, web: peak.web - before.web };
      console.log(`flood growth over ${FLOOD_MS / 1000} s: program ${growth.program.toFixed(0)} MB, web process ${growth.web.toFixed(0)} MB`);
      assert.ok(growth.program < GROWTH_LIMIT_MB, `the program grew by ${growth.program.toFixed(0)} MB`);

      await browser.execute(() => document.querySelector(".send-btn.stop").click());
      await browser.waitUntil(async () => (await composerButton(browser)) === "send", {
        timeout: 10_000,
        timeoutMsg: "Stop did not end the flooded answer",
      });
      const text = await browser.execute(
        () => [...document.querySelectorAll(".message-bubble.assistant")].at(-1)?.textContent ?? "",
      );
      assert.ok(text.startsWith("Flood Flood "), `the answer did not grow: ${text.slice(0, 40)}`);
      const answerMb = text.length / 1e6;
      assert.ok(
        growth.web < Math.max(GROWTH_LIMIT_MB, WEB_GROWTH_PER_ANSWER_MB * answerMb),
        `the web process grew by ${growth.web.toFixed(0)} MB for an answer of ${answerMb.toFixed(1)} MB`,
      );
    } finally {
      await app.stop();
      await server.stop();
    }
  });
});

// Floods of the kinds a broken server sends: many small lines, and lines of 256 KB, of words and of
// one unbroken word. However long the answer has grown, the window keeps drawing and Stop ends the
// answer at once: the program reads no further than the page has drawn.
const FLOODS = [
  { name: "small lines", line: chatLine("Flood ") },
  { name: "256 KB lines of words", line: chatLine("flood ".repeat(256 * 1024 / 6)) },
  { name: "256 KB lines of one unbroken word", line: chatLine("x".repeat(256 * 1024)) },
];
const DRAWN_FLOOD_MS = 8_000;
// Bounds for a loaded test machine (where the gaps measured about a second and Stop about two);
// without the page's own pace the gaps grew to many seconds and Stop took from ten seconds to minutes.
const LONGEST_FRAME_GAP_MS = 2_500;
const STOP_WITHIN_MS = 3_000;

describe("a flood the window draws", { timeout: 180_000 }, () => {
  for (const flood of FLOODS) {
    test(`${flood.name}: frames keep coming and Stop ends the answer within a second or so`, async () => {
      const server = await startModelServer({
        models: [MODEL],
        replies: [
          {
            method: "POST",
            path: "/api/chat",
            chunked: true,
            content_type: "application/x-ndjson",
            pieces: [flood.line],
            repeat_last: true,
          },
        ],
      });
      const app = await startApp({ env: { TOLVANE_MODEL_SERVER: server.address } });
      try {
        const { browser } = app;
        await waitForSettled(browser);
        await openQuickChat(browser);
        await ask(browser, "Say it again and again");
        await browser.waitUntil(async () => (await composerButton(browser)) === "stop", { timeout: 10_000 });
        await browser.execute(() => {
          window.e2eFrames = [];
          const mark = (time) => {
            window.e2eFrames.push(time);
            requestAnimationFrame(mark);
          };
          requestAnimationFrame(mark);
        });
        await new Promise((resolve) => setTimeout(resolve, DRAWN_FLOOD_MS));

        // The second half of the flood, when the answer is longest.
        const frames = await browser.execute((since) => window.e2eFrames.filter((time) => time >= since), 0);
        const late = frames.filter((time) => time >= frames.at(-1) - DRAWN_FLOOD_MS / 2);
        const gaps = late.slice(1).map((time, n) => time - late[n]);
        const longest = Math.max(...gaps, (await browser.execute(() => performance.now())) - frames.at(-1));
        const length = await browser.execute(
          () => [...document.querySelectorAll(".message-bubble.assistant")].at(-1)?.textContent.length ?? 0,
        );
        console.log(`${flood.name}: ${late.length} frames in the last ${DRAWN_FLOOD_MS / 2000} s, longest gap ${longest.toFixed(0)} ms, answer ${(length / 1e6).toFixed(1)} MB`);

        const clicked = Date.now();
        await (await browser.$(".send-btn.stop")).click();
        await browser.waitUntil(async () => (await composerButton(browser)) === "send", {
          timeout: 60_000,
          timeoutMsg: "Stop did not end the flooded answer",
        });
        const stopped = Date.now() - clicked;
        console.log(`${flood.name}: Stop took ${stopped} ms`);
        const answer = () =>
          browser.execute(() => [...document.querySelectorAll(".message-bubble.assistant")].at(-1)?.textContent.length ?? 0);
        const atStop = await answer();
        await new Promise((resolve) => setTimeout(resolve, 1_000));
        assert.equal(await answer(), atStop, "the answer grew after Stop");
        assert.ok(atStop > flood.line.length, `the answer did not grow: ${atStop} characters`);
        assert.ok(longest <= LONGEST_FRAME_GAP_MS, `the window drew no frame for ${longest.toFixed(0)} ms`);
        assert.ok(stopped <= STOP_WITHIN_MS, `Stop took ${stopped} ms`);
      } finally {
        await app.stop();
        await server.stop();
      }
    });
  }
});
