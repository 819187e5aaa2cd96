import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { webkitBridge } from "./bridge";
import { FRAME_DRAWN_WAIT_LIMIT_MS } from "./frameDrawn";

type Message = { cmd: string; args: Record<string, unknown> };

interface TestWindow {
  webkit?: unknown;
  __tolvaneBridge?: {
    deliver(name: string, payloadJson: string): void;
    deliverBatch(batchJson: string): Promise<void> | void;
  };
}

const testWindow = window as unknown as TestWindow;

// Stands in for WebKit's script message handler: records each message and answers with the
// envelope the native side would send.
function installNative(answer: (message: Message) => unknown): Message[] {
  const sent: Message[] = [];
  testWindow.webkit = {
    messageHandlers: {
      tolvane: {
        postMessage: async (message: Message) => {
          sent.push(message);
          return answer(message);
        },
      },
    },
  };
  return sent;
}

describe("webkit bridge", () => {
  beforeEach(() => {
    delete testWindow.webkit;
  });
  afterEach(() => {
    delete testWindow.webkit;
  });

  it("resolves with the value and rejects with the plain error text of the envelope", async () => {
    installNative((message) =>
      message.cmd === "get_system_ram_gb" ? { ok: true, value: 16 } : { ok: false, error: "Command x not found" },
    );
    await expect(webkitBridge.invoke("get_system_ram_gb")).resolves.toBe(16);
    await expect(webkitBridge.invoke("x", { a: 1 })).rejects.toBe("Command x not found");
  });

  it("rejects when the page runs outside the program", async () => {
    await expect(webkitBridge.invoke("load_chats")).rejects.toBe("native bridge unavailable");
  });

  it("delivers parsed payloads to listeners and releases each native registration once", async () => {
    let nextId = 7;
    const sent = installNative((message) => ({ ok: true, value: message.cmd === "event.listen" ? nextId++ : null }));
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = await webkitBridge.listen("ollama-chunk", (payload) => first.push(payload));
    const stopSecond = await webkitBridge.listen("ollama-chunk", (payload) => second.push(payload));

    testWindow.__tolvaneBridge!.deliver("ollama-chunk", '{"delta":"Hi \\u2014 there"}');
    testWindow.__tolvaneBridge!.deliver("ollama-done", "{}");
    expect(first).toEqual([{ delta: "Hi \u2014 there" }]);
    expect(second).toEqual([{ delta: "Hi \u2014 there" }]);

    stopFirst();
    stopFirst();
    testWindow.__tolvaneBridge!.deliver("ollama-chunk", '{"delta":"!"}');
    expect(first).toHaveLength(1);
    expect(second).toHaveLength(2);
    stopSecond();
    await Promise.resolve();
    expect(sent.map((message) => [message.cmd, message.args])).toEqual([
      ["event.listen", { event: "ollama-chunk" }],
      ["event.listen", { event: "ollama-chunk" }],
      ["event.unlisten", { event: "ollama-chunk", eventId: 7 }],
      ["event.unlisten", { event: "ollama-chunk", eventId: 8 }],
    ]);
  });

  it("hands a native batch on one event at a time, in order, past a listener that throws", async () => {
    installNative((message) => ({ ok: true, value: message.cmd === "event.listen" ? 1 : null }));
    const seen: unknown[] = [];
    const errors: unknown[] = [];
    const spy = vi.spyOn(console, "error").mockImplementation((e) => errors.push(e));
    const stopChunks = await webkitBridge.listen<{ n: number }>("ollama-chunk", (payload) => {
      if (payload.n === 2) throw new Error("listener failed");
      seen.push(["chunk", payload.n]);
    });
    const stopDone = await webkitBridge.listen("ollama-done", () => seen.push(["done"]));

    const batch = (...events: [string, unknown][]) => JSON.stringify(events.flatMap(([n, p]) => [n, JSON.stringify(p)]));
    testWindow.__tolvaneBridge!.deliverBatch(
      batch(["ollama-chunk", { n: 1 }], ["ollama-chunk", { n: 2 }], ["ollama-unheard", {}], ["ollama-chunk", { n: 3 }], ["ollama-done", {}]),
    );
    expect(seen).toEqual([["chunk", 1], ["chunk", 3], ["done"]]);
    expect(errors).toHaveLength(1);

    // A wrapper of `deliver` laid over the entry sees every event of a batch.
    const original = testWindow.__tolvaneBridge!;
    const wrapped: string[] = [];
    testWindow.__tolvaneBridge = {
      ...original,
      deliver(name, payloadJson) {
        wrapped.push(name);
        original.deliver(name, payloadJson);
      },
    };
    testWindow.__tolvaneBridge.deliverBatch(batch(["ollama-done", {}], ["ollama-unheard", {}]));
    testWindow.__tolvaneBridge = original;
    expect(wrapped).toEqual(["ollama-done", "ollama-unheard"]);
    expect(seen).toHaveLength(4);
    stopChunks();
    stopDone();
    spy.mockRestore();
  });
});

describe("a native batch counts as taken in", () => {
  // The page's animation frames, run by the test: each frame runs the callbacks asked for before it.
  let frameCallbacks: FrameRequestCallback[] = [];
  const drawFrame = async () => {
    const callbacks = frameCallbacks;
    frameCallbacks = [];
    for (const callback of callbacks) callback(performance.now());
    await vi.advanceTimersByTimeAsync(0);
  };
  const settledState = (promise: Promise<void> | void) => {
    const state = { settled: false };
    void Promise.resolve(promise).then(() => (state.settled = true));
    return state;
  };
  const deliver = (...names: string[]) =>
    testWindow.__tolvaneBridge!.deliverBatch(JSON.stringify(names.flatMap((name) => [name, "{}"])));

  beforeEach(async () => {
    // A batch of an earlier test may still wait for its frame; its wait ends by the limit.
    await new Promise((resolve) => setTimeout(resolve, FRAME_DRAWN_WAIT_LIMIT_MS + 20));
    vi.useFakeTimers();
    frameCallbacks = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frameCallbacks.push(callback));
  });
  afterEach(async () => {
    await drawFrame();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("only once the frame after it has been drawn, which a batch delivered during that frame waits past", async () => {
    const first = settledState(deliver("ollama-chunk"));
    const second = settledState(deliver("ollama-chunk", "ollama-chunk"));
    await vi.advanceTimersByTimeAsync(FRAME_DRAWN_WAIT_LIMIT_MS / 2);
    expect([first.settled, second.settled]).toEqual([false, false]);

    // The frame begins; what arrives now is drawn by the next one.
    const callbacks = frameCallbacks;
    frameCallbacks = [];
    for (const callback of callbacks) callback(performance.now());
    const third = settledState(deliver("ollama-chunk"));
    await vi.advanceTimersByTimeAsync(0);
    expect([first.settled, second.settled, third.settled]).toEqual([true, true, false]);

    await drawFrame();
    expect(third.settled).toBe(true);
  });

  it("without a frame (a hidden window draws none) after the wait limit", async () => {
    const batch = settledState(deliver("ollama-chunk"));
    await vi.advanceTimersByTimeAsync(FRAME_DRAWN_WAIT_LIMIT_MS - 1);
    expect(batch.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(batch.settled).toBe(true);
  });
});
