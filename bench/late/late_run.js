// One run of one flow of bench/late/run, in the real window with real input, on its own display:
//   slow    rounds of four model calls answered 12-30 s late: an AI edit of a document, a question
//           asked with "Translate for search" on, another AI edit, another question
//   dialog  rounds of eight attaches, the open dialog left open 20 s and 2 s in turn
// Checks after every round that the program is still running. Prints progress, and last a line
// "RESULT " with the run's outcome as JSON.
// Usage: node late_run.js slow|dialog ROUNDS
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { programProcesses, startApp } from "../../tests/e2e/support/app.js";
import { waitForSettled } from "../../tests/e2e/support/chatPage.js";
import { chatLine, startModelServer } from "../../tests/e2e/support/modelServer.js";
import {
  aiEditOnce,
  askTranslated,
  attachHeldOpen,
  showDocuments,
  translateForSearch,
  windowOf,
  workspaceHome,
} from "../../tests/e2e/support/workspacePage.js";

const [flow, roundsArgument] = process.argv.slice(2);
const ROUNDS = Number(roundsArgument);
const MODEL = "qwen3:8b";
const EMBED_MODEL = "nomic-embed-text:latest";
const DIALOG_HOLDS_MS = [20_000, 2_000, 20_000, 2_000, 20_000, 2_000, 20_000, 2_000];
const LATE_MS = [12_000, 30_000];
const DRAFT = "The ferry leaves at noon from pier nine, and the crane lifts twelve containers an hour. ".repeat(23).slice(0, 2000).trim();
const QUESTION = "Quand part le ferry ?";
const TRANSLATED = "When does the ferry leave?";
const REPLY = "At noon.";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const lateMs = () => Math.round(LATE_MS[0] + Math.random() * (LATE_MS[1] - LATE_MS[0]));
const seconds = (ms) => Number((ms / 1000).toFixed(1));

/**
 * The server's replies in the order the slow flow asks for them: per round two AI edits and two
 * translations answered late; the chat that follows each translation streams at once.
 */
function slowScript(rounds) {
  const chat = [];
  const generate = [];
  const delays = [];
  for (let call = 0; call < rounds * 2; call += 1) {
    const edit = lateMs();
    const translation = lateMs();
    delays.push(edit, translation);
    const editBody = { model: MODEL, message: { role: "assistant", content: DRAFT }, done: true };
    chat.push({ method: "POST", path: "/api/chat", body: editBody, delay_ms: edit, times: 1 });
    chat.push({ method: "POST", path: "/api/chat", chunked: true, pieces: [chatLine(REPLY), chatLine("", true)], times: 1 });
    generate.push({ method: "POST", path: "/api/generate", body: { model: MODEL, response: TRANSLATED, done: true }, delay_ms: translation, times: 1 });
  }
  return { script: { models: [MODEL, EMBED_MODEL], replies: [...chat, ...generate] }, delays };
}

/** Each call's time goes into `calls` as it ends, so a run that crashes still shows the calls before. */
async function slowRound(browser, window, calls, limitMs) {
  for (let pair = 0; pair < 2; pair += 1) {
    await showDocuments(browser, window, true);
    calls.push(await aiEditOnce(browser, window, "Make it shorter", DRAFT, limitMs));
    await showDocuments(browser, window, false);
    calls.push(await askTranslated(browser, window, QUESTION, TRANSLATED, REPLY, limitMs));
  }
}

async function dialogRound(browser, window, calls, files, round) {
  for (const [n, hold] of DIALOG_HOLDS_MS.entries()) {
    const path = join(files, `note ${round}-${n}.txt`);
    writeFileSync(path, `The ferry leaves at noon from pier ${round}-${n}.\n`);
    calls.push(await attachHeldOpen(browser, window, path, hold));
  }
}

const { script, delays } = flow === "slow" ? slowScript(ROUNDS) : { script: { models: [MODEL, EMBED_MODEL] }, delays: [] };
const server = await startModelServer(script);
const { dataHome, home, env } = workspaceHome(MODEL, server.address);
const result = { flow, rounds: ROUNDS, done: 0, alive: true, crashedAt: null, error: null, loads: [], callsS: [], roundS: [], delaysS: delays.map(seconds) };
let app = null;
try {
  const started = performance.now();
  app = await startApp({ dataHome, env });
  const { browser } = app;
  await waitForSettled(browser);
  const window = await windowOf();
  result.startS = seconds(performance.now() - started);
  if (flow === "slow") {
    const notes = join(home, "ferry notes.txt");
    writeFileSync(notes, "The ferry leaves at noon from pier nine.\n");
    await attachHeldOpen(browser, window, notes, 0);
    await translateForSearch(browser, window);
  }
  for (let round = 1; round <= ROUNDS; round += 1) {
    const roundStart = performance.now();
    const calls = [];
    try {
      if (flow === "slow") await slowRound(browser, window, calls, LATE_MS[1] + 30_000);
      else await dialogRound(browser, window, calls, home, round);
    } catch (error) {
      result.callsS.push(...calls.map(seconds));
      if (programProcesses(app).length === 0) {
        result.alive = false;
        result.crashedAt = round;
        break;
      }
      throw error;
    }
    // A crash comes as the last answer is handed over: give it a moment to show.
    await sleep(1000);
    result.roundS.push(seconds(performance.now() - roundStart));
    result.callsS.push(...calls.map(seconds));
    result.loads.push(Number(loadavg()[0].toFixed(1)));
    if (programProcesses(app).length === 0) {
      result.alive = false;
      result.crashedAt = round;
      break;
    }
    result.done = round;
    console.log(`${flow} round ${round}: ${seconds(performance.now() - roundStart)} s, load ${loadavg()[0].toFixed(1)}`);
  }
} catch (error) {
  result.error = String(error.message ?? error).split("\n")[0].slice(0, 300);
  if (app !== null && programProcesses(app).length === 0) {
    result.alive = false;
    result.crashedAt ??= result.done + 1;
  }
} finally {
  result.loads.push(Number(loadavg()[0].toFixed(1)));
  if (app !== null) {
    writeFileSync("program.log", app.stderr());
    await app.stop();
  }
  await server.stop();
  console.log(`RESULT ${JSON.stringify(result)}`);
}
