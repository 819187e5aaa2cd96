// Attaching large files in the real window, against the fake model server (its embeddings are
// instant) with real Poppler and tesseract: a 1,000-page text PDF and a 50-page scan, attached
// through the real GTK open dialog. Prints, per file, the time to "ready" split by the stages the
// page waits on (extraction, OCR, chunking, storing, embedding) beside a reference measured in
// the same run (Poppler's pdftotext over the text PDF; pdftoppm and tesseract over pages of the
// scan), the page's main-thread stalls while both are indexed (gaps between animation frames over
// 50 ms), and the latency of streamed answers in another session meanwhile (line written by the
// model server to delta in the message list), beside the same answer's latency once both are ready.
// First, two text files at the size limit (16 MiB of words, 16 MiB of NUL bytes): each one's time to
// "ready" by stage and the longest frame gap while it is indexed, beside the same file's read alone
// (the page asking for its text and nothing else).
// Usage: bench/page/run files   (BENCH_LIMIT_ONLY=1 runs the files at the limit alone)
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freshDataHome, startApp } from "../../tests/e2e/support/app.js";
import { ask, composerButton, openQuickChat, waitForSettled } from "../../tests/e2e/support/chatPage.js";
import { answerOpenDialog } from "../../tests/e2e/support/fileDialog.js";
import { chatLine, startFront, startModelServer } from "../../tests/e2e/support/modelServer.js";
import { scannedPage, writePdf } from "../../tests/e2e/support/pdfFixtures.js";
import { clockOffset } from "./pageClock.js";

const MODEL = "qwen3:8b";
const TEXT_PAGES = Number(process.env.BENCH_TEXT_PAGES ?? 1_000);
const SCAN_PAGES = Number(process.env.BENCH_SCAN_PAGES ?? 50);
const LIMIT_BYTES = 16 * 1024 * 1024;
const LIMIT_ONLY = process.env.BENCH_LIMIT_ONLY === "1";
const DELTAS = 1_000;
const LINE_DELAY_MS = 10;

const ms = (value) => `${value.toFixed(0)} ms`;

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function fixtures() {
  const folder = mkdtempSync(join(tmpdir(), "tolvane-files-bench-"));
  const words = ["river", "stone", "lantern", "harbour", "meadow", "signal", "copper", "winter", "ledger", "tide"];
  const line = (page, n) => Array.from({ length: 8 }, (_, i) => words[(page * 13 + n * 7 + i) % words.length]).join(" ");
  const text = join(folder, "long text.pdf");
  writePdf(text, Array.from({ length: TEXT_PAGES }, (_, page) => ({ lines: Array.from({ length: 16 }, (_, n) => line(page, n)) })));
  const scan = join(folder, "long scan.pdf");
  const page = scannedPage(["Scanned ledger page of the harbour office.", "Tolls are paid within thirty days."]);
  writePdf(scan, Array.from({ length: SCAN_PAGES }, () => page));
  return { folder, text, scan };
}

function timed(fn) {
  const start = performance.now();
  fn();
  return performance.now() - start;
}

/** A text of words and a file of NUL bytes, both exactly at the size limit of text files. */
function limitFixtures() {
  const folder = mkdtempSync(join(tmpdir(), "tolvane-files-bench-"));
  const words = ["river", "stone", "lantern", "harbour", "meadow", "signal", "copper", "winter", "ledger", "tide"];
  const lines = [];
  for (let n = 0, size = 0; size < LIMIT_BYTES; n += 1) {
    const line = `${Array.from({ length: 11 }, (_, i) => words[(n * 7 + i * 3) % words.length]).join(" ")}\n`;
    lines.push(line);
    size += line.length;
  }
  const text = join(folder, "words at the limit.txt");
  writeFileSync(text, lines.join("").slice(0, LIMIT_BYTES));
  const zeros = join(folder, "zeros at the limit.txt");
  writeFileSync(zeros, "");
  truncateSync(zeros, LIMIT_BYTES);
  return [text, zeros];
}

/** Poppler's own text extraction, and OCR of a few rendered pages scaled to the whole scan. */
function references({ folder, text, scan }) {
  const pdftotext = timed(() => execFileSync("pdftotext", [text, join(folder, "out.txt")]));
  const sample = Math.min(5, SCAN_PAGES);
  const ocr = timed(() => {
    for (let p = 1; p <= sample; p += 1) {
      execFileSync("pdftoppm", ["-r", "300", "-gray", "-png", "-f", String(p), "-l", String(p), "-singlefile", scan, join(folder, "page")]);
      execFileSync("tesseract", [join(folder, "page.png"), "-", "-l", "eng"], { stdio: ["ignore", "ignore", "ignore"] });
    }
  });
  return { pdftotext, ocrPerPage: ocr / sample };
}

/**
 * Records, at the page's side of the bridge, when each indexing command of a path was sent and
 * answered, and the gaps between animation frames.
 */
function instrument(browser) {
  return browser.execute(() => {
    const seen = { calls: {}, gaps: [], gapStarts: [], lastFrame: null, stop: false };
    window.__filesBench = seen;
    const record = (cmd, path, send) => {
      if (typeof path !== "string") return send();
      const call = { cmd, sent: performance.now(), answered: null };
      (seen.calls[path] ??= []).push(call);
      const reply = send();
      reply.then(() => (call.answered = performance.now()));
      return reply;
    };
    const handler = window.webkit.messageHandlers.tolvane;
    // Held, so the engine keeps this handler object, and the wrapper set on it, for the page.
    window.__wrappedHandler = handler;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (message) => record(message?.cmd, message?.args?.path, () => post(message));
    // Calls whose arguments or answers may be megabytes go as requests to the page's own scheme; the
    // call counts as answered when its response arrives.
    const fetchPage = window.fetch.bind(window);
    window.fetch = (input, init) => {
      const call = /\/__call\/([^?]+)(?:\?(.*))?$/.exec(String(input));
      if (!call) return fetchPage(input, init);
      const path = call[2] ? JSON.parse(decodeURIComponent(call[2])).path : undefined;
      return record(call[1], path, () => fetchPage(input, init));
    };
    const frame = (at) => {
      if (seen.lastFrame !== null && at - seen.lastFrame > 50) {
        seen.gaps.push(at - seen.lastFrame);
        seen.gapStarts.push(seen.lastFrame);
      }
      seen.lastFrame = at;
      if (!seen.stop) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

/** The stages of one file's indexing from its command calls. */
function split(calls) {
  const call = (cmd) => calls.find((c) => c.cmd === cmd);
  const duration = (cmd) => (call(cmd) ? call(cmd).answered - call(cmd).sent : 0);
  const read = call("ocr_pdf_pages") ?? call("extract_pdf_text") ?? call("read_text_file");
  const store = call("store_doc_chunks");
  const embed = call("embed_chunks");
  return {
    parts: {
      ...(call("read_text_file") ? { reading: duration("read_text_file") } : {}),
      extraction: duration("extract_pdf_text"),
      OCR: duration("ocr_pdf_pages"),
      chunking: store.sent - read.answered,
      storing: duration("store_doc_chunks") + duration("get_doc_chunk_rows"),
      embedding: duration("embed_chunks"),
    },
    total: embed.answered - calls[0].sent,
  };
}

const home = freshDataHome();
mkdirSync(join(home, "TolvaneLocal"), { recursive: true });
const workspace = { id: "1", title: "Bench", model: MODEL, messages: [], createdAt: 1, updatedAt: 1, workspaceBlocks: [], files: [] };
writeFileSync(join(home, "TolvaneLocal", "workspace_chats.json"), JSON.stringify([workspace]));
const quick = { id: "2", title: "Stream", model: MODEL, messages: [], createdAt: 2, updatedAt: 2 };
writeFileSync(join(home, "TolvaneLocal", "quick_chats.json"), JSON.stringify([quick]));

const files = LIMIT_ONLY ? null : fixtures();
const reference = LIMIT_ONLY ? null : references(files);
const lines = [...Array.from({ length: DELTAS }, (_, i) => chatLine(`w${i} `)), chatLine("", true)];
const server = await startModelServer({
  models: [MODEL, "nomic-embed-text:latest"],
  replies: [{ method: "POST", path: "/api/chat", chunked: true, content_type: "application/x-ndjson", pieces: lines, delay_ms: LINE_DELAY_MS }],
});
let written = [];
const front = await startFront(server.port, {
  onLine: (line, at) => {
    const index = /^w(\d+) $/.exec(JSON.parse(line).message?.content ?? "")?.[1];
    if (index !== undefined) written[Number(index)] = at;
  },
});
const app = await startApp({ dataHome: home, env: { TOLVANE_MODEL_SERVER: front.address } });

/**
 * Watches the newest bubble of the message list: the time each word of the answer is first in it.
 * Words that arrive together are all stamped with the time they were seen.
 */
function watchStream(browser) {
  return browser.execute(() => {
    const area = document.querySelector(".messages-area");
    // Live, so the newest bubble is found without a search through the list.
    const bubbles = area.getElementsByClassName("message-bubble");
    const seen = { shown: [], highest: -1 };
    window.__streamShown = seen;
    new MutationObserver(() => {
      const match = /w(\d+)\s*$/.exec((bubbles[bubbles.length - 1]?.textContent ?? "").slice(-16));
      if (!match || Number(match[1]) <= seen.highest) return;
      const now = performance.timeOrigin + performance.now();
      for (let i = seen.highest + 1; i <= Number(match[1]); i++) seen.shown[i] = now;
      seen.highest = Number(match[1]);
    }).observe(area, { subtree: true, childList: true, characterData: true });
  });
}

/** One streamed answer in the open quick chat: the latency of each of its words, line written to shown. */
async function streamedAnswer(browser, clock) {
  written = [];
  await browser.execute(() => {
    window.__streamShown.shown = [];
    window.__streamShown.highest = -1;
  });
  await ask(browser, "Stream while indexing");
  await browser.waitUntil(() => browser.execute((last) => window.__streamShown.highest === last, DELTAS - 1), {
    timeout: 300_000,
    interval: 200,
    timeoutMsg: "the streamed answer did not arrive whole",
  });
  await browser.waitUntil(async () => (await composerButton(browser)) === "send", { timeout: 30_000 });
  const shown = await browser.execute(() => window.__streamShown.shown);
  return written.map((at, i) => shown[i] - clock.offset - at).filter(Number.isFinite);
}

const indexed = (browser) =>
  browser.execute(
    () => Object.values(window.__filesBench.calls).filter((calls) => calls.some((c) => c.cmd === "embed_chunks" && c.answered !== null)).length,
  );

const frameGaps = (browser) =>
  browser.execute(() => {
    const { gaps, gapStarts } = window.__filesBench;
    window.__filesBench.gaps = [];
    window.__filesBench.gapStarts = [];
    return { gaps, starts: gapStarts };
  });

/** Where the longest gap began: the last step of the file's calls before it. */
function gapPlace({ gaps, starts }, calls) {
  if (!gaps.length) return "";
  const start = starts[gaps.indexOf(Math.max(...gaps))];
  const steps = calls.flatMap((c) => [
    { what: `${c.cmd} sent`, at: c.sent },
    { what: `${c.cmd} answered`, at: c.answered ?? Infinity },
  ]);
  const before = steps.filter((step) => step.at <= start).sort((a, b) => b.at - a.at)[0];
  return before ? `, ${ms(start - before.at)} after ${before.what}` : "";
}

const longestGap = ({ gaps }) => (gaps.length ? `longest frame gap ${ms(Math.max(...gaps))} (${gaps.length} over 50 ms)` : "no frame gap over 50 ms");

/**
 * Each file at the limit read alone (the page asks for its text and drops it), then attached and
 * indexed to "ready"; the frame gaps of each part are counted apart.
 */
async function limitFiles(browser) {
  console.log("files at the text limit, instant fake embeddings; goal: no frame gap over 250 ms while indexing");
  for (const path of limitFixtures()) {
    const name = path.slice(path.lastIndexOf("/") + 1);
    await frameGaps(browser);
    // The read the way the page makes it: a request to its own scheme, or, in a program without
    // that route for reads, a script message.
    const read = await browser.executeAsync((path, done) => {
      const sent = performance.now();
      const args = { path: `${path}` };
      const finish = (ok) => setTimeout(() => done({ ok, took: performance.now() - sent }), 300);
      const message = () =>
        window.webkit.messageHandlers.tolvane.postMessage({ cmd: "read_text_file", args }).then((envelope) => finish(envelope.ok));
      fetch(`/__call/read_text_file?${encodeURIComponent(JSON.stringify(args))}`, { method: "POST", headers: { "Tolvane-Body-Length": "0" }, body: "" })
        .then(async (response) => {
          if (response.headers.get("Tolvane-Answer") === "text") return finish((await response.text()).length > 0);
          const envelope = await response.json();
          return envelope.ok ? finish(true) : message();
        })
        .catch(message);
    }, path);
    const readGaps = await frameGaps(browser);
    await browser.execute(() => document.querySelector(".ws-attach-btn").click());
    await answerOpenDialog(path);
    await browser.waitUntil(
      () => browser.execute((path) => (window.__filesBench.calls[path] ?? []).some((c) => c.cmd === "embed_chunks" && c.answered !== null), path),
      { timeout: 600_000, interval: 200, timeoutMsg: `${name} was never embedded` },
    );
    const indexGaps = await frameGaps(browser);
    const calls = await browser.execute((path) => window.__filesBench.calls[path], path);
    const { parts, total } = split(calls.filter((c) => c.cmd !== "read_text_file" || c !== calls[0]));
    const figures = Object.entries(parts).filter(([, value]) => value > 0).map(([stage, value]) => `${stage} ${ms(value)}`).join(", ");
    console.log(`  ${name}: ready after ${ms(total)} (${figures}); ${longestGap(indexGaps)}${gapPlace(indexGaps, calls)}`);
    console.log(`    reference, the read alone: ${read.ok ? ms(read.took) : "failed"}; ${longestGap(readGaps)}`);
  }
}

function latencyFigures(latency) {
  const sorted = [...latency].sort((a, b) => a - b);
  return { median: percentile(sorted, 50), p99: percentile(sorted, 99), n: sorted.length };
}

/**
 * The two PDFs attached together while answers stream in a quick chat; the stream's latency while
 * they are indexed beside the same answer's once they are ready.
 */
async function pdfFiles(browser, clock) {
  await browser.execute(() => {
    window.__filesBench.calls = {};
    window.__filesBench.gaps = [];
  });
  // The scan first: the text PDF's large texts then cross while answers stream too.
  for (const path of [files.scan, files.text]) {
    await browser.execute(() => document.querySelector(".ws-attach-btn").click());
    await answerOpenDialog(path);
  }
  // Streamed answers in a quick chat, one after another, for as long as the files are indexed.
  await openQuickChat(browser);
  await watchStream(browser);
  const during = [];
  let answers = 0;
  do {
    during.push(...(await streamedAnswer(browser, clock)));
    answers += 1;
  } while ((await indexed(browser)) < 2);
  const seen = await browser.execute(() => {
    window.__filesBench.stop = true;
    return window.__filesBench;
  });
  // The same answer again with nothing indexed meanwhile.
  const quiet = await streamedAnswer(browser, clock);

  console.log(`files: a ${TEXT_PAGES}-page text PDF and a ${SCAN_PAGES}-page scan, instant fake embeddings`);
  for (const [path, calls] of Object.entries(seen.calls)) {
    const name = path.slice(path.lastIndexOf("/") + 1);
    const { parts, total } = split(calls);
    const figures = Object.entries(parts).map(([stage, value]) => `${stage} ${ms(value)}`).join(", ");
    console.log(`  ${name}: ready after ${ms(total)} (${figures})`);
  }
  console.log(`  reference: pdftotext over the text PDF ${ms(reference.pdftotext)}; pdftoppm (300 dpi) + tesseract ${ms(reference.ocrPerPage)} per scanned page, ${ms(reference.ocrPerPage * SCAN_PAGES)} for the scan`);
  const gaps = [...seen.gaps].sort((a, b) => b - a);
  console.log(`  frame gaps over 50 ms while indexing: ${gaps.length}${gaps.length ? `, longest ${ms(gaps[0])}` : ""}  goal: none`);
  const loaded = latencyFigures(during);
  const idle = latencyFigures(quiet);
  console.log(
    `  streamed answer, line written -> delta shown: while indexing median ${loaded.median.toFixed(2)} ms, p99 ${loaded.p99.toFixed(2)} ms ` +
      `(${answers} answers, ${loaded.n} deltas); without indexing median ${idle.median.toFixed(2)} ms, p99 ${idle.p99.toFixed(2)} ms; ` +
      `p99 ${(loaded.p99 / idle.p99).toFixed(2)} x  goal <= 1.2 x`,
  );
}

try {
  const { browser } = app;
  await waitForSettled(browser);
  const clock = await clockOffset(browser);
  await instrument(browser);
  await limitFiles(browser);
  if (!LIMIT_ONLY) await pdfFiles(browser, clock);
} catch (error) {
  console.error(app.stderr().slice(-3000));
  throw error;
} finally {
  await app.stop();
  await front.stop();
  await server.stop();
}
