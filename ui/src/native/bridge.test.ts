import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bodyCallsSettled, webkitBridge } from "./bridge";
import { FRAME_DRAWN_WAIT_LIMIT_MS } from "./frameDrawn";
import { onWindowClose } from "./windowClose";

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

// Stands in for the native side's answers to calls sent as request bodies: records each request and
// answers with the envelope as the response's JSON, when the test lets it.
function installBodyCalls(answer: (url: string) => unknown) {
  const requests: { url: string; method: string; headers: unknown; body: unknown; answer: () => void }[] = [];
  vi.stubGlobal("fetch", (url: string, init: RequestInit) =>
    new Promise<Response>((resolve) => {
      requests.push({
        url,
        method: String(init.method),
        headers: init.headers,
        body: init.body,
        answer: () => resolve(new Response(JSON.stringify(answer(url)))),
      });
    }),
  );
  return requests;
}

describe("calls sent as request bodies", () => {
  let sent: Message[] = [];
  beforeEach(() => {
    sent = installNative(() => ({ ok: true, value: null }));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    delete testWindow.webkit;
  });

  const store = '[{"id":"1","title":"Caf\\u00e9 \u2014 \u{1F600}","messages":[]}]';
  const bytes = new Uint8Array([0x50, 0x4b, 0, 255, 10]);
  it.each([
    ["save_chats", { data: store }, "/__call/save_chats", store],
    ["save_workspace_chats", { data: "[]", keepUnreadable: true }, `/__call/save_workspace_chats?${encodeURIComponent('{"keepUnreadable":true}')}`, "[]"],
    ["save_documents", { data: "" }, "/__call/save_documents", ""],
    ["save_ai_edit_presets", { data: "[]" }, "/__call/save_ai_edit_presets", "[]"],
    ["write_binary_file", { path: "/home/u/Plan: Q1?.docx", data: bytes }, `/__call/write_binary_file?${encodeURIComponent('{"path":"/home/u/Plan: Q1?.docx"}')}`, bytes],
  ])("%s sends its large argument as the body, the rest in the address, and no script message", async (cmd, args, url, body) => {
    const requests = installBodyCalls(() => ({ ok: true, value: null }));
    const call = webkitBridge.invoke(cmd, args);
    await Promise.resolve();
    expect(requests.map((r) => [r.url, r.method])).toEqual([[url, "POST"]]);
    expect(requests[0].body).toBe(body);
    // The length as the page counts it (UTF-16 units of a text), for the native side to check.
    expect(requests[0].headers).toEqual({ "Tolvane-Body-Length": String(body.length) });
    requests[0].answer();
    await expect(call).resolves.toBeNull();
    expect(sent).toEqual([]);
  });

  it("store_doc_chunks sends the document's text and its chunk list one after the other, with where the first ends", async () => {
    const requests = installBodyCalls(() => ({ ok: true, value: null }));
    const fullText = "\u0000é\u{1F600}";
    const chunksJson = JSON.stringify([fullText]);
    const call = webkitBridge.invoke("store_doc_chunks", { path: "/d/a.txt", fileSize: 7, modifiedMs: 1, fullText, chunksJson, chunkCount: 1 });
    await Promise.resolve();
    const rest = encodeURIComponent('{"path":"/d/a.txt","fileSize":7,"modifiedMs":1,"chunkCount":1}');
    expect(requests.map((r) => [r.url, r.method, r.body])).toEqual([[`/__call/store_doc_chunks?${rest}`, "POST", fullText + chunksJson]]);
    expect(requests[0].headers).toEqual({ "Tolvane-Body-Length": String(fullText.length + chunksJson.length), "Tolvane-Body-Split": "4" });
    requests[0].answer();
    await expect(call).resolves.toBeNull();
    expect(sent).toEqual([]);
  });

  // A file's text as the native side sends it: its UTF-8 bytes, a leading byte order mark included.
  const fileBytes = (text: string) => new TextEncoder().encode(text);
  it.each([
    ["a text as the response's own text", "text", "\u0000 line\r\n\u{1F600}\uFEFF", "\u0000 line\r\n\u{1F600}\uFEFF"],
    ["a text that begins with byte order marks, all of them", "text", fileBytes("\uFEFF\uFEFF# Notes\r\n"), "\uFEFF\uFEFF# Notes\r\n"],
    ["rows inside the envelope", null, JSON.stringify({ ok: true, value: [{ chunk_text: "\u0000" }] }), [{ chunk_text: "\u0000" }]],
  ])("a read that may answer megabytes goes with an empty body and takes %s", async (_, kind, response, value) => {
    const requests: { url: string; init: RequestInit }[] = [];
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      requests.push({ url, init });
      return new Response(response, { headers: kind ? { "Tolvane-Answer": kind } : {} });
    });
    await expect(webkitBridge.invoke("read_text_file", { path: "/d/a.txt" })).resolves.toEqual(value);
    expect(requests).toEqual([
      {
        url: `/__call/read_text_file?${encodeURIComponent('{"path":"/d/a.txt"}')}`,
        init: { method: "POST", headers: { "Tolvane-Body-Length": "0" }, body: "" },
      },
    ]);
    // A read has nothing to lose at close.
    expect(bodyCallsSettled()).toBeNull();
    expect(sent).toEqual([]);
  });

  it("rejects with the plain error text of the answer's envelope, as a script message's call does", async () => {
    const requests = installBodyCalls(() => ({ ok: false, error: "No space left on device" }));
    const call = webkitBridge.invoke("save_chats", { data: "[]" });
    await Promise.resolve();
    requests[0].answer();
    await expect(call).rejects.toBe("No space left on device");
  });

  it("sends an argument of another type as a script message, where the native side names what is wrong", async () => {
    const requests = installBodyCalls(() => ({ ok: true, value: null }));
    await webkitBridge.invoke("save_chats", { data: 42 });
    await webkitBridge.invoke("write_binary_file", { path: "/tmp/a", data: [1, 2] });
    await webkitBridge.invoke("save_chats");
    expect(requests).toEqual([]);
    expect(sent.map((m) => m.cmd)).toEqual(["save_chats", "write_binary_file", "save_chats"]);
  });

  it("keeps a closing window open until every body call sent so far, the close hook's own included, is answered", async () => {
    const requests = installBodyCalls(() => ({ ok: true, value: null }));
    const release = onWindowClose(() => void webkitBridge.invoke("save_chats", { data: "[2]" }));
    expect(bodyCallsSettled()).toBeNull();
    void webkitBridge.invoke("save_chats", { data: "[1]" });

    let closed = false;
    const hook = window.__tolvaneBeforeClose!();
    expect(hook).not.toBeNull();
    void hook!.then(() => (closed = true));
    await Promise.resolve();
    expect(requests.map((r) => r.body)).toEqual(["[1]", "[2]"]);
    requests[1].answer();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(closed).toBe(false);
    requests[0].answer();
    await expect(hook).resolves.toBeNull();
    expect(closed).toBe(true);
    expect(bodyCallsSettled()).toBeNull();
    release();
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
