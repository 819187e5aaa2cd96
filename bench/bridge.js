// Bridge benchmark: page-to-native round trips per second (one call at a time as the page awaits
// them) and events per second delivered into the page in order, for the program (its bridge probe,
// which adds the test-only "probe.emit" that emits from a task thread) and the bare shell. Both run
// side by side and take turns, round by round, so both see the same machine.
import { startApp, waitForPage } from "../tests/e2e/support/app.js";
import { median } from "./procfs.js";
import { FLOOR, PROGRAM, besideFloor } from "./subjects.js";

const ROUNDS = Number(process.env.BENCH_BRIDGE_ROUNDS ?? 3);
const CALLS = 5000;
const EVENTS = 50000;

// What each page calls: its message handler, the global its events arrive through, the commands
// measured (the program's lightest command answered on the window's thread, and a facility operation),
// and how events are asked for.
const PAGES = new Map([
  [PROGRAM, {
    handler: "tolvane",
    global: "__tolvaneBridge",
    calls: [["get_system_ram_gb", {}], ["path.dirname", { path: "/a/b" }]],
    emit: [["event.listen", { event: "bench-tick" }], ["probe.emit", { event: "bench-tick" }]],
  }],
  [FLOOR, { handler: "bridge", global: "__bridge", calls: [["noop", {}]], emit: [["emit", {}]] }],
]);

async function roundTripMs(browser, page, [cmd, args]) {
  const ms = await browser.executeAsync(
    (handler, cmd, args, calls, done) => {
      const post = (message) => window.webkit.messageHandlers[handler].postMessage(message);
      const started = performance.now();
      (async () => {
        for (let i = 0; i < calls; i++) {
          const envelope = await post({ cmd, args });
          if (!envelope.ok) throw new Error(envelope.error);
        }
      })().then(() => done(performance.now() - started), () => done(-1));
    },
    page.handler, cmd, args, CALLS,
  );
  if (ms < 0) throw new Error(`${cmd} failed`);
  return ms;
}

// Asks for EVENTS events (the last request of page.emit carries the count) and counts them in order.
async function eventRun(browser, page) {
  return JSON.parse(
    await browser.executeAsync(
      (handler, global, requests, count, done) => {
        let received = 0;
        let inOrder = true;
        const original = window[global];
        window[global] = {
          ...original,
          deliver(name, payloadJson) {
            if (JSON.parse(payloadJson).seq !== received) inOrder = false;
            received++;
          },
        };
        const post = (cmd, args) => window.webkit.messageHandlers[handler].postMessage({ cmd, args });
        const [last, ...before] = [...requests].reverse();
        (async () => {
          for (const [cmd, args] of before.reverse()) await post(cmd, args);
          const started = performance.now();
          await post(last[0], { ...last[1], count });
          const ms = performance.now() - started;
          window[global] = original;
          done(JSON.stringify({ ms, received, inOrder }));
        })();
      },
      page.handler, page.global, page.emit, EVENTS,
    ),
  );
}

const subjects = [PROGRAM, ...(FLOOR ? [FLOOR] : [])];
const apps = new Map();
try {
  for (const subject of subjects) {
    const app = await startApp({ binary: subject.probeBinary ?? subject.binary, browserName: subject.browserName });
    apps.set(subject, app);
    await waitForPage(app.browser);
    await app.browser.setTimeout({ script: 120_000 });
  }
  const trips = new Map(subjects.map((s) => [s, PAGES.get(s).calls.map(() => [])]));
  const events = new Map(subjects.map((s) => [s, []]));
  for (let round = 0; round < ROUNDS; round++) {
    for (const subject of subjects) {
      const page = PAGES.get(subject);
      for (const [index, call] of page.calls.entries()) {
        trips.get(subject)[index].push(await roundTripMs(apps.get(subject).browser, page, call));
      }
      events.get(subject).push(await eventRun(apps.get(subject).browser, page));
    }
  }

  console.log(`bridge, medians of ${ROUNDS} interleaved rounds:`);
  const microseconds = (ms) => (ms * 1000) / CALLS;
  const floorTrip = FLOOR ? microseconds(median(trips.get(FLOOR)[0])) : undefined;
  for (const [index, [cmd]] of PAGES.get(PROGRAM).calls.entries()) {
    const mine = microseconds(median(trips.get(PROGRAM)[index]));
    console.log(`  round trip (${cmd}, ${CALLS} sequential calls)${FLOOR ? ", beside the bare shell's no-op" : ""}: ` +
      besideFloor(mine, floorTrip, "µs", index === 0 ? "<= 1.1 x" : ""));
  }
  const rate = (run) => (run.received / run.ms) * 1000;
  const report = (subject) => {
    const runs = events.get(subject);
    const inOrder = runs.every((r) => r.inOrder) ? "in order" : "OUT OF ORDER";
    return { rate: median(runs.map(rate)), note: `${median(runs.map((r) => r.received))} of ${EVENTS} before the answer, ${inOrder}` };
  };
  const mine = report(PROGRAM);
  const theirs = FLOOR ? report(FLOOR) : null;
  console.log(`  events delivered per second: ${besideFloor(mine.rate, theirs?.rate, "/s")}`);
  console.log(`    program: ${mine.note}` + (theirs ? `; bare shell: ${theirs.note}` : ""));
} finally {
  for (const app of apps.values()) await app.stop();
}
