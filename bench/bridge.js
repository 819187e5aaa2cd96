// Bridge benchmark: page-to-native round trips per second (a command and a facility operation,
// one call at a time as the page awaits them) and events per second delivered into the page in
// order (emitted from a task thread by the bridge probe's "probe.emit").
import { PROBE_BINARY, startApp, waitForPage } from "../tests/e2e/support/app.js";

const CALLS = 5000;
const EVENTS = 50000;

const app = await startApp({ binary: PROBE_BINARY });
try {
  await waitForPage(app.browser);
  app.browser.setTimeout({ script: 120_000 });
  for (const [cmd, args] of [["get_system_ram_gb", {}], ["path.dirname", { path: "/a/b" }]]) {
    const ms = await app.browser.executeAsync(
      (cmd, args, calls, done) => {
        const post = (message) => window.webkit.messageHandlers.tolvane.postMessage(message);
        const started = performance.now();
        (async () => {
          for (let i = 0; i < calls; i++) {
            const envelope = await post({ cmd, args });
            if (!envelope.ok) throw new Error(envelope.error);
          }
        })().then(() => done(performance.now() - started), (error) => done(-1 * String(error).length));
      },
      cmd,
      args,
      CALLS,
    );
    if (ms < 0) throw new Error(`${cmd} failed`);
    console.log(`round trips (${cmd}): ${Math.round((CALLS / ms) * 1000)} per second ` +
      `(${((ms * 1000) / CALLS).toFixed(0)} µs each, ${CALLS} sequential calls)`);
  }
  const events = JSON.parse(
    await app.browser.executeAsync(
      (count, done) => {
        let received = 0;
        let inOrder = true;
        const original = window.__tolvaneBridge;
        window.__tolvaneBridge = {
          ...original,
          deliver(name, payloadJson) {
            if (JSON.parse(payloadJson).seq !== received) inOrder = false;
            received++;
          },
        };
        const post = (cmd, args) => window.webkit.messageHandlers.tolvane.postMessage({ cmd, args });
        post("event.listen", { event: "bench-tick" }).then(() => {
          const started = performance.now();
          post("probe.emit", { event: "bench-tick", count }).then(() => {
            const ms = performance.now() - started;
            window.__tolvaneBridge = original;
            done(JSON.stringify({ ms, received, inOrder }));
          });
        });
      },
      EVENTS,
    ),
  );
  console.log(`events: ${Math.round((events.received / events.ms) * 1000)} per second delivered ` +
    `(${events.received} of ${EVENTS} before the answer, ${events.inOrder ? "in order" : "OUT OF ORDER"})`);
} finally {
  await app.stop();
}
