// Events and answers through the real window's queue, driven with the bridge probe (the window
// shell plus "probe.emit", which emits events from a task thread and answers afterwards).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { PROBE_BINARY, startApp, waitForPage } from "../support/app.js";

// Runs in the page: wraps the event entry point to record deliveries, listens (or not) natively,
// asks the probe for `count` events and reports what had arrived when the answer came.
function emitAndWatch(browser, { event, count, listen }) {
  return browser
    .executeAsync(
      (event, count, listen, done) => {
        const received = [];
        const original = window.__tolvaneBridge;
        window.__tolvaneBridge = {
          ...original,
          deliver(name, payloadJson) {
            received.push({ name, seq: JSON.parse(payloadJson).seq });
            original?.deliver(name, payloadJson);
          },
        };
        const post = (cmd, args) => window.webkit.messageHandlers.tolvane.postMessage({ cmd, args });
        (listen ? post("event.listen", { event }) : Promise.resolve())
          .then(() => post("probe.emit", { event, count }))
          .then((envelope) => {
            const atAnswer = received.length;
            window.__tolvaneBridge = original;
            done(JSON.stringify({ envelope, atAnswer, received }));
          });
      },
      event,
      count,
      listen,
    )
    .then((text) => JSON.parse(text));
}

describe("events through the window's queue", { timeout: 120_000 }, () => {
  let app;
  before(async () => {
    app = await startApp({ binary: PROBE_BINARY });
    await waitForPage(app.browser);
  });
  after(async () => {
    await app?.stop();
  });

  test("events emitted before a command's answer all reach the page first, in order", async () => {
    const count = 2000;
    const result = await emitAndWatch(app.browser, { event: "probe-tick", count, listen: true });
    assert.deepEqual(result.envelope, { ok: true, value: count });
    assert.equal(result.atAnswer, count);
    assert.ok(
      result.received.every((entry, index) => entry.name === "probe-tick" && entry.seq === index),
      "events arrived out of order",
    );
  });

  test("events the page does not listen to never enter the page", async () => {
    const result = await emitAndWatch(app.browser, { event: "probe-unheard", count: 50, listen: false });
    assert.deepEqual(result.envelope, { ok: true, value: 50 });
    assert.equal(result.received.length, 0);
  });
});
