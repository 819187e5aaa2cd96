// Streaming into a large history, in the real window through the real bridge, against the fake model
// server. Two runs, each a 2,000-delta answer arriving 100 per second:
//   load     a 10 MB quick-chat list; the page's main-thread time per delta (the CPU time of the web
//            process's main thread during the stream, less the idle page's, over the deltas; and the
//            synchronous time of each event delivery), the number of save_chats calls, and whether
//            the file written last equals the final list; then the window thread's time per save of
//            that list and per write of a 13 MB export, each sent as a request body (the page's way)
//            beside the same call sent as a script message;
//   latency  a session with a long history (1,000 and 5,000 earlier messages unless given); the time
//            from a line leaving the model server to its delta being in the message list (median,
//            p99) and to the frame that draws it.
// Each run's page time per delta is printed beside the bare shell's (bench/build-floor) for the same
// words appended to one paragraph at the same rate: the engine's own cost of drawing the stream.
// Usage: bench/page/run [load | latency [earlier messages…]] (load, then latency, by default).
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { freshDataHome, startApp } from "../../tests/e2e/support/app.js";
import { ask, composerButton, openQuickChat, openSession, waitForSettled } from "../../tests/e2e/support/chatPage.js";
import { chatLine, startFront, startModelServer } from "../../tests/e2e/support/modelServer.js";
import { FLOOR, besideFloor } from "../subjects.js";
import { clockOffset } from "./pageClock.js";

const MODEL = "qwen3:8b";
const DELTAS = Number(process.env.BENCH_DELTAS ?? 2_000);
const LINE_DELAY_MS = 10;
const BENCH_TITLE = "Streaming bench";
const QUESTION = "Stream a long answer";

function delta(index) {
  return `w${index} `;
}

function filler(length, seed) {
  const words = ["river", "stone", "lantern", "harbour", "meadow", "signal", "copper", "winter"];
  let text = "";
  for (let i = 0; text.length < length; i++) text += `${words[(i * 7 + seed) % words.length]} `;
  return text.slice(0, length);
}

function session(id, title, messageCount, messageLength, updatedAt) {
  const messages = [];
  for (let i = 0; i < messageCount; i++) {
    messages.push({ role: i % 2 === 0 ? "user" : "assistant", content: filler(messageLength, i) });
  }
  return { id: String(id), title, messages, createdAt: updatedAt, updatedAt, model: MODEL };
}

/** A quick-chat list of about `megabytes` MB whose newest chat is the bench chat with `history` messages. */
function seededList(megabytes, history) {
  const list = [session(1_700_000_100_000, BENCH_TITLE, history, 500, 1_700_000_100_000)];
  let size = JSON.stringify(list).length;
  for (let n = 0; size < megabytes * 1_000_000; n++) {
    const chat = session(1_600_000_000_000 + n, `Old chat ${n}`, 20, 1_250, 1_600_000_000_000 + n);
    list.push(chat);
    size += JSON.stringify(chat).length + 1;
  }
  return list;
}

/** The process of that name (as /proc shows it) whose environment names this run's data folder. */
function processOf(name, home) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/comm`, "utf8").trim() !== name) continue;
      if (readFileSync(`/proc/${entry}/environ`, "utf8").includes(`XDG_DATA_HOME=${home}\0`)) return Number(entry);
    } catch {
      // The process ended meanwhile.
    }
  }
  throw new Error(`no ${name} process of this run`);
}

/** CPU time (user and system) of a process's main thread, in milliseconds. */
function mainThreadCpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const ticksPerSecond = 100;
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond;
}

/** The share of a core the process's main thread takes over five seconds of an idle page. */
async function idleCpuShare(pid) {
  const start = { cpu: mainThreadCpuMs(pid), at: performance.now() };
  await new Promise((resolve) => setTimeout(resolve, 5_000));
  return (mainThreadCpuMs(pid) - start.cpu) / (performance.now() - start.at);
}

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mean = sorted.reduce((sum, value) => sum + value, 0) / sorted.length;
  return { n: sorted.length, mean, median: percentile(sorted, 50), p99: percentile(sorted, 99), max: sorted.at(-1) };
}

function ms(value) {
  return Number.isNaN(value) ? "n/a" : `${value.toFixed(2)} ms`;
}

async function withStreamingApp(list, onLine, body) {
  const home = freshDataHome();
  mkdirSync(join(home, "TolvaneLocal"), { recursive: true });
  writeFileSync(join(home, "TolvaneLocal", "quick_chats.json"), JSON.stringify(list));
  const lines = [];
  for (let i = 0; i < DELTAS; i++) lines.push(chatLine(delta(i)));
  lines.push(chatLine("", true));
  const server = await startModelServer({
    models: [MODEL],
    replies: [{ method: "POST", path: "/api/chat", chunked: true, content_type: "application/x-ndjson", pieces: lines, delay_ms: LINE_DELAY_MS }],
  });
  const front = await startFront(server.port, { onLine });
  const app = await startApp({ dataHome: home, env: { TOLVANE_MODEL_SERVER: front.address } });
  try {
    const { browser } = app;
    await waitForSettled(browser);
    await openQuickChat(browser);
    await openSession(browser, BENCH_TITLE);
    await body(browser, home);
  } catch (error) {
    console.error(app.stderr().slice(-3000));
    throw error;
  } finally {
    await app.stop();
    await front.stop();
    await server.stop();
  }
}

async function waitForAnswer(browser) {
  let tail = "";
  await browser.waitUntil(
    () =>
      browser.execute(() => {
        const bubbles = document.querySelector(".messages-area").getElementsByClassName("message-bubble");
        return bubbles[bubbles.length - 1]?.textContent.slice(-40) ?? "";
      }).then((text) => {
        tail = text;
        return text.trimEnd().endsWith(delta(DELTAS - 1).trim());
      }),
    { timeout: 180_000, interval: 200 },
  ).catch(() => {
    throw new Error(`the answer did not arrive whole; it ends "${tail}"`);
  });
  await browser.waitUntil(async () => (await composerButton(browser)) === "send", { timeout: 30_000 });
  return tail;
}

/**
 * Instrumentation of a run only: counts save_chats calls at the page's side of the bridge (a script
 * message or a request body, whichever the page sends) and times their round trips, and times the
 * synchronous part of each chunk delivery. False when the bridge's post could not be wrapped.
 */
function instrument(browser) {
  return browser.execute(() => {
    const handler = window.webkit.messageHandlers.tolvane;
    const post = handler.postMessage.bind(handler);
    window.__bench = { saves: 0, saveTimes: [], saveSizes: [], deliveries: [] };
    const bench = window.__bench;
    const counted = (size, reply) => {
      bench.saves += 1;
      bench.saveSizes.push(size);
      const started = performance.now();
      reply.then(() => bench.saveTimes.push(performance.now() - started));
      return reply;
    };
    const fetchCall = window.fetch.bind(window);
    window.fetch = (url, init) =>
      String(url).includes("/__call/save_chats") ? counted(String(init?.body ?? "").length, fetchCall(url, init)) : fetchCall(url, init);
    try {
      handler.postMessage = (message) =>
        message?.cmd === "save_chats" ? counted(String(message.args?.data ?? "").length, post(message)) : post(message);
    } catch {
      return false;
    }
    const bridge = window.__tolvaneBridge;
    const deliver = bridge.deliver;
    bridge.deliver = (name, payload) => {
      const started = performance.now();
      deliver(name, payload);
      if (name === "ollama-chunk") bench.deliveries.push(performance.now() - started);
    };
    return handler.postMessage !== post;
  });
}

/**
 * Sends one call `count` times in turn, as a request body to the page's scheme or as a script message,
 * and answers the page's longest frame gap meanwhile. The call's large argument is the one `prepare`
 * built in the page, outside the timed span, as the page builds it before sending.
 */
function sendInTurn(browser, way, cmd, key, rest, count) {
  return browser.executeAsync(
    async (way, cmd, key, rest, count, done) => {
      const value = window.__benchValue;
      const send =
        way === "body"
          ? async () => {
              const query = Object.keys(rest).length > 0 ? `?${encodeURIComponent(JSON.stringify(rest))}` : "";
              const headers = { "Tolvane-Body-Length": String(value.length) };
              const envelope = await (await fetch(`/__call/${cmd}${query}`, { method: "POST", headers, body: value })).json();
              if (!envelope.ok) throw new Error(envelope.error);
            }
          : async () => {
              const data = value instanceof Uint8Array ? Array.from(value) : value;
              const envelope = await window.webkit.messageHandlers.tolvane.postMessage({ cmd, args: { ...rest, [key]: data } });
              if (!envelope.ok) throw new Error(envelope.error);
            };
      let longestGap = 0;
      let last = performance.now();
      let drawing = true;
      const frame = () => {
        const now = performance.now();
        longestGap = Math.max(longestGap, now - last);
        last = now;
        if (drawing) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      try {
        for (let i = 0; i < count; i++) await send();
        drawing = false;
        done({ longestGap });
      } catch (error) {
        drawing = false;
        done({ error: String(error) });
      }
    },
    way,
    cmd,
    key,
    rest,
    count,
  );
}

/** Builds a call's large argument in the page from a function's source. */
function prepare(browser, build) {
  return browser.execute((build) => {
    window.__benchValue = (0, eval)(build)();
  }, build);
}

/** The window thread's CPU time per call of `sendInTurn`, less the idle window's, and the page's longest frame gap. */
async function windowThreadPerCall(browser, program, idleRate, way, cmd, key, rest, count) {
  const start = { cpu: mainThreadCpuMs(program), at: performance.now() };
  // A program without the body route fails the request: no figure.
  const sent = await sendInTurn(browser, way, cmd, key, rest, count).catch((error) => ({ error }));
  if (sent.error) return { perCall: NaN, span: NaN, longestGap: NaN, error: String(sent.error).slice(0, 200) };
  const span = performance.now() - start.at;
  const cpu = mainThreadCpuMs(program) - start.cpu - idleRate * span;
  return { perCall: cpu / count, span: span / count, longestGap: sent.longestGap };
}

/** Saves of the whole quick-chat list and writes of a 13 MB export, each way, on the idle window. */
async function transportFigures(browser, home, program) {
  const idleRate = await idleCpuShare(program);
  const list = readFileSync(join(home, "TolvaneLocal", "quick_chats.json"), "utf8");
  const saves = Number(process.env.BENCH_SAVES ?? 10);
  // The argument crosses the driver (through the window's thread) once, before anything is timed;
  // the request body goes first, so that nothing of the slower way is still running while it is timed.
  await prepare(browser, `() => ${JSON.stringify(list)}`);
  const figures = {};
  for (const way of ["body", "message"]) {
    figures[way] = await windowThreadPerCall(browser, program, idleRate, way, "save_chats", "data", {}, saves);
  }
  console.log(
    `  window thread per save of the ${(list.length / 1e6).toFixed(1)} MB list (${saves} in turn, less the idle window's ${(idleRate * 100).toFixed(1)} %): ` +
      `request body ${ms(figures.body.perCall)} beside script message ${ms(figures.message.perCall)}  goal < 5 ms; ` +
      `round trip ${ms(figures.body.span)} beside ${ms(figures.message.span)}; page's longest frame gap ${ms(figures.body.longestGap)} beside ${ms(figures.message.longestGap)}`,
  );
  const exportPath = join(home, "bench-export.docx");
  const exportBytes = 13_000_000;
  await prepare(browser, `() => { const b = new Uint8Array(${exportBytes}); for (let i = 0; i < b.length; i++) b[i] = (i * 7919) & 255; return b; }`);
  const exports = {};
  // Sent as numbers, the export takes far longer than a script's usual time limit.
  await browser.setTimeout({ script: 300_000 });
  for (const way of ["body", "message"]) {
    exports[way] = await windowThreadPerCall(browser, program, idleRate, way, "write_binary_file", "data", { path: exportPath }, 1);
  }
  const written = readFileSync(exportPath);
  const intact = written.length === exportBytes && written.every((byte, i) => byte === ((i * 7919) & 255));
  console.log(
    `  write of a ${exportBytes / 1e6} MB export: window thread ${ms(exports.body.perCall)} as a request body beside ${ms(exports.message.perCall)} as a script message (numbers); ` +
      `round trip ${ms(exports.body.span)} beside ${ms(exports.message.span)}; page's longest frame gap ${ms(exports.body.longestGap)} beside ${ms(exports.message.longestGap)}  goal < 50 ms; ` +
      `file intact: ${intact ? "yes" : "NO"}`,
  );
  const failed = [["save as body", figures.body], ["save as message", figures.message], ["export as body", exports.body], ["export as message", exports.message]];
  for (const [what, figure] of failed) if (figure.error) console.log(`  (${what} failed: ${figure.error})`);
}

function programFigures(cpuMs, spanMs) {
  return `program main-thread CPU ${ms(cpuMs)} over the stream: ${((100 * cpuMs) / spanMs).toFixed(1)} % of a core  goal < 10 %`;
}

function saveFigures(run) {
  if (run.saves === 0) return "save_chats calls during the stream: none";
  const times = summary(run.saveTimes);
  const sizes = summary(run.saveSizes);
  return (
    `save_chats calls during the stream: ${run.saves} of ${(sizes.median / 1e6).toFixed(2)} MB (median); ` +
    `round trip median ${ms(times.median)}, max ${ms(times.max)}`
  );
}

/**
 * The engine's own cost of the same stream, in the bare shell: the same words appended to one paragraph
 * as they fall due at the same rate, the view kept at its end, as the simplest chat page would draw
 * them. The web process's main-thread time per word, in all and less the idle page's, and the times
 * from each word falling due to the next frame after it was appended; null without the shell.
 */
async function bareShellStream() {
  if (!FLOOR) return null;
  const home = freshDataHome();
  const app = await startApp({ dataHome: home, binary: FLOOR.binary, browserName: FLOOR.browserName });
  try {
    const { browser } = app;
    const web = processOf("WebKitWebProces", home);
    const idleRate = await idleCpuShare(web);
    const start = { cpu: mainThreadCpuMs(web), at: performance.now() };
    const toFrame = await browser.executeAsync(
      (words, delayMs, done) => {
        document.body.innerHTML =
          '<div id="view" style="height: 600px; overflow-y: auto; font: 15px/1.6 sans-serif">' +
          '<p id="answer" style="max-width: 720px; white-space: pre-wrap; overflow-wrap: anywhere"></p></div>';
        const view = document.getElementById("view");
        const text = document.getElementById("answer").appendChild(document.createTextNode(""));
        const started = performance.now();
        const toFrame = [];
        let next = 0;
        const tick = () => {
          const first = next;
          const due = Math.min(words, Math.floor((performance.now() - started) / delayMs) + 1);
          for (; next < due; next++) text.appendData(`w${next} `);
          view.scrollTop = view.scrollHeight;
          const last = next;
          requestAnimationFrame(() => {
            const frame = performance.now();
            for (let i = first; i < last; i++) toFrame.push(frame - (started + i * delayMs));
            if (toFrame.length === words) done(toFrame);
          });
          if (next < words) setTimeout(tick, delayMs);
        };
        tick();
      },
      DELTAS,
      LINE_DELAY_MS,
    );
    const span = performance.now() - start.at;
    const cpu = mainThreadCpuMs(web) - start.cpu;
    return { total: cpu / DELTAS, lessIdle: (cpu - idleRate * span) / DELTAS, toFrame: summary(toFrame) };
  } finally {
    await app.stop();
  }
}

async function loadRun(bare) {
  const list = seededList(10, 6);
  const listBytes = JSON.stringify(list).length;
  await withStreamingApp(list, undefined, async (browser, home) => {
    // Instrumentation of this run only: counts save_chats calls at the page's side of the bridge and
    // times each chunk delivery.
    const wrapped = await instrument(browser);
    // The idle page's main-thread time over a few seconds, as the baseline.
    const web = processOf("WebKitWebProces", home);
    const program = processOf("tolvane-local", home);
    const idleRate = await idleCpuShare(web);
    await browser.execute(() => {
      window.__bench.saves = 0;
      window.__bench.saveTimes = [];
      window.__bench.saveSizes = [];
    });

    const streamStart = { cpu: mainThreadCpuMs(web), program: mainThreadCpuMs(program), at: performance.now() };
    await ask(browser, QUESTION);
    await waitForAnswer(browser);
    const streamCpu = mainThreadCpuMs(web) - streamStart.cpu;
    const programCpu = mainThreadCpuMs(program) - streamStart.program;
    const span = performance.now() - streamStart.at;
    const run = await browser.execute(() => window.__bench);

    const expectedAnswer = Array.from({ length: DELTAS }, (_, i) => delta(i)).join("");
    const path = join(home, "TolvaneLocal", "quick_chats.json");
    let stored = null;
    await browser.waitUntil(
      () => {
        try {
          stored = JSON.parse(readFileSync(path, "utf8"));
          return stored.find((chat) => chat.title === BENCH_TITLE)?.messages.at(-1)?.content === expectedAnswer;
        } catch {
          return false;
        }
      },
      { timeout: 30_000, timeoutMsg: "the final answer was never saved" },
    );
    const finalList = list.map((chat) =>
      chat.title === BENCH_TITLE
        ? { ...chat, messages: [...chat.messages, { role: "user", content: QUESTION }, { role: "assistant", content: expectedAnswer }] }
        : chat,
    );
    const comparable = (chats) => chats.map(({ id, title, messages, createdAt, model }) => ({ id, title, messages, createdAt, model }));
    const sameList =
      JSON.stringify(comparable([...stored].sort((a, b) => a.id.localeCompare(b.id)))) ===
      JSON.stringify(comparable([...finalList].sort((a, b) => a.id.localeCompare(b.id))));

    const streamBusy = streamCpu - idleRate * span;
    const deliveries = summary(run.deliveries);
    console.log(`load: quick-chat list ${(listBytes / 1e6).toFixed(1)} MB, ${list.length} chats, ${DELTAS} deltas at ${1000 / LINE_DELAY_MS}/s`);
    console.log(`  save_chats counted at the bridge: ${wrapped ? "yes" : "no (postMessage not replaceable)"}`);
    console.log(`  stream span ${ms(span)}, web process main-thread CPU ${ms(streamCpu)} (idle page: ${(idleRate * 100).toFixed(1)}% of a core)`);
    console.log(
      `  main-thread time per delta (CPU less the idle page's, over ${DELTAS} deltas): ${besideFloor(streamBusy / DELTAS, bare?.lessIdle, "ms", "", 2)}  goal < 1 ms`,
    );
    console.log(
      `  chunk delivery, synchronous part: median ${ms(deliveries.median)}, p99 ${ms(deliveries.p99)}, max ${ms(deliveries.max)} (${deliveries.n} events)`,
    );
    console.log(`  ${saveFigures(run)}`);
    console.log(`  ${programFigures(programCpu, span)}`);
    console.log(`  file written last equals the final list: ${sameList ? "yes" : "NO"}`);
    await transportFigures(browser, home, program);
  });
}

async function latencyRun(history, bare) {
  const list = seededList(history >= 1_000 ? 1 : 0, history);
  const written = new Array(DELTAS).fill(NaN);
  const onLine = (line, at) => {
    const content = JSON.parse(line).message?.content ?? "";
    const index = /^w(\d+) $/.exec(content)?.[1];
    if (index !== undefined) written[Number(index)] = at;
  };
  await withStreamingApp(list, onLine, async (browser, home) => {
    const clock = await clockOffset(browser);
    const web = processOf("WebKitWebProces", home);
    const program = processOf("tolvane-local", home);
    await browser.execute(() => {
      const area = document.querySelector(".messages-area");
      // Live, so the newest bubble is found without a search through a long history.
      const bubbles = area.getElementsByClassName("message-bubble");
      const seen = { shown: [], painted: [], highest: -1 };
      window.__latency = seen;
      // The page puts streamed text in from an animation-frame callback, so that very frame draws
      // it; a frame requested from there would be the one after. While a frame's callbacks run, the
      // time its first one began stands for the frame, as the bare shell's callback time does for its
      // own; the mark is taken down by a task, which runs once the frame's drawing is done.
      let frameAt = null;
      const after = new MessageChannel();
      after.port1.onmessage = () => (frameAt = null);
      const request = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (callback) =>
        request((time) => {
          if (frameAt === null) {
            frameAt = performance.timeOrigin + performance.now();
            after.port2.postMessage(null);
          }
          callback(time);
        });
      new MutationObserver(() => {
        const now = performance.timeOrigin + performance.now();
        const text = bubbles[bubbles.length - 1]?.textContent ?? "";
        const match = /w(\d+)\s*$/.exec(text.slice(-16));
        if (!match) return;
        const index = Number(match[1]);
        if (index <= seen.highest) return;
        const fresh = [];
        for (let i = seen.highest + 1; i <= index; i++) {
          seen.shown[i] = now;
          fresh.push(i);
        }
        seen.highest = index;
        const paint = (frame) => {
          for (const i of fresh) seen.painted[i] = frame;
        };
        if (frameAt !== null) paint(frameAt);
        else requestAnimationFrame(() => paint(performance.timeOrigin + performance.now()));
      }).observe(area, { subtree: true, childList: true, characterData: true });
    });
    await instrument(browser);
    const before = { web: mainThreadCpuMs(web), program: mainThreadCpuMs(program), at: performance.now() };
    await ask(browser, QUESTION);
    await waitForAnswer(browser);
    const span = performance.now() - before.at;
    const webCpu = mainThreadCpuMs(web) - before.web;
    const programCpu = mainThreadCpuMs(program) - before.program;
    const seen = await browser.execute(() => window.__latency);
    const saves = await browser.execute(() => window.__bench);
    const shown = [];
    const painted = [];
    for (let i = 0; i < DELTAS; i++) {
      if (Number.isFinite(written[i]) && seen.shown[i] != null) shown.push(seen.shown[i] - clock.offset - written[i]);
      if (Number.isFinite(written[i]) && seen.painted[i] != null) painted.push(seen.painted[i] - clock.offset - written[i]);
    }
    const toList = summary(shown);
    const toFrame = summary(painted);
    console.log(`latency: session with ${history} earlier messages, ${DELTAS} deltas at ${1000 / LINE_DELAY_MS}/s`);
    console.log(`  clock offset ${ms(clock.offset)} (round trip ${ms(clock.rtt)})`);
    console.log(`  stream span ${ms(span)}; page main-thread CPU ${ms(webCpu)}, per delta ${besideFloor(webCpu / DELTAS, bare?.total, "ms", "", 2)}`);
    console.log(`  ${programFigures(programCpu, span)}`);
    console.log(`  ${saveFigures(saves)}`);
    console.log(`  line written -> delta in the message list: median ${ms(toList.median)}, p99 ${ms(toList.p99)}, max ${ms(toList.max)} (${toList.n} deltas)  goal p99 < 16 ms`);
    console.log(
      `  line written -> next frame with it: median ${ms(toFrame.median)}, p99 ${ms(toFrame.p99)}, max ${ms(toFrame.max)}` +
        (bare ? `   bare shell p99 ${ms(bare.toFrame.p99)}, ${(toFrame.p99 / bare.toFrame.p99).toFixed(2)} x` : "") +
        "  goal p99 < 33 ms",
    );
  });
}

const [which, ...histories] = process.argv.slice(2);
const bare = await bareShellStream();
if (bare != null) {
  console.log(
    `bare shell: ${DELTAS} words appended to one paragraph at ${1000 / LINE_DELAY_MS}/s, web process main thread ` +
      `${ms(bare.total)} per word, ${ms(bare.lessIdle)} less the idle page's; ` +
      `word due -> next frame with it: median ${ms(bare.toFrame.median)}, p99 ${ms(bare.toFrame.p99)}, max ${ms(bare.toFrame.max)}`,
  );
}
if (which === undefined || which === "load") await loadRun(bare);
if (which === undefined || which === "latency") {
  for (const history of histories.length > 0 ? histories.map(Number) : [1_000, 5_000]) await latencyRun(history, bare);
}
