import { act } from "@testing-library/react";
import { newChatSession, replaceSession, type ChatSession } from "../app/sessions/chatSession";
import { createAppStore, type AppState } from "../app/store/appStore";
import { nextFrame } from "../app/testing/appHarness";
import { setBridge } from "../native/bridge";
import { FakeBridge } from "../native/fakeBridge";
import { chatErrorMessage } from "./errors";
import { chatSystemPrompt } from "./prompts";
import type { RetrievalStep } from "./generation";

/** A fake bridge whose subscriptions can be held back, to put a Stop between subscribing and invoking. */
class GatedBridge extends FakeBridge {
  gate: Promise<void> | null = null;
  async listen<T>(event: string, handler: (payload: T) => void) {
    if (event === "ollama-error" && this.gate) await this.gate;
    return super.listen(event, handler);
  }
  listenerCount(event: string): number {
    return (this as unknown as { listeners: Map<string, Set<unknown>> }).listeners.get(event)?.size ?? 0;
  }
}

const flush = () => act(async () => new Promise<void>((resolve) => setTimeout(resolve, 0)));

function setup(options: { sessions?: ChatSession[]; retrieve?: RetrievalStep } = {}) {
  const bridge = new GatedBridge();
  setBridge(bridge);
  const answers = new Map<string, () => void>();
  const failures = new Map<string, (error: string) => void>();
  bridge.on(
    "ollama_chat_stream",
    (args) =>
      new Promise((resolve, reject) => {
        answers.set(String(args.requestId), () => resolve(null));
        failures.set(String(args.requestId), reject);
      }),
  );
  bridge.on("cancel_ollama_chat", () => null);
  const initial = options.sessions ?? ["A", "B", "C", "D"].map((id) => newChatSession({ id, model: "qwen3:8b" }));
  // The sessions live in the quick list of a store of their own; default settings give the request values.
  const store = createAppStore({ retrieve: options.retrieve });
  store.getState().setQuickChats(initial);
  const current = () => {
    const state = store.getState();
    return { sessions: state.quickChats, setSessions: state.setQuickChats, generation: state };
  };
  const session = (id: string) => current().sessions.find((s) => s.id === id);
  const send = async (id: string, text: string, mode: "quick" | "workspace" = "quick") => {
    const { sessions, generation } = current();
    const target = sessions.find((s) => s.id === id) ?? null;
    // Not awaited: a send may wait in its file search until the test releases it.
    act(() => {
      void generation.sendQuestion({
        text,
        session: target,
        mode,
        model: target?.model ?? "",
        modelReady: true,
        clearComposer: () => undefined,
      });
    });
    await flush();
  };
  const streamed = () => bridge.callsOf("ollama_chat_stream").map((args) => String(args.requestId));
  const answer = async (requestId: string) => {
    await act(async () => answers.get(requestId)?.());
    await flush();
  };
  const emit = async (event: string, payload: unknown) => {
    await act(async () => bridge.emit(event, payload));
    await nextFrame();
    await flush();
  };
  return { bridge, store, current, session, send, streamed, answer, emit, failures };
}

const contents = (session: ChatSession | undefined) => session?.messages.map((m) => `${m.role}:${m.content}`);

test("queued sessions start in send order: B on A's done event, C on B's command answer", async () => {
  const t = setup();
  await t.send("A", "first");
  await t.send("B", "second");
  await t.send("C", "third");
  expect(t.streamed()).toEqual(["chat-A-1"]);
  expect([...t.current().generation.queuedSessionIds]).toEqual(["B", "C"]);
  expect(contents(t.session("B"))).toEqual(["user:second"]);

  await t.emit("ollama-done", { sessionId: "A", requestId: "chat-A-1" });
  expect(t.streamed()).toEqual(["chat-A-1", "chat-B-2"]);
  expect(t.current().generation.generatingSessionId).toBe("B");
  expect([...t.current().generation.queuedSessionIds]).toEqual(["C"]);

  // A's own answer arrives after its done event: finishing twice must not start C early.
  await t.answer("chat-A-1");
  expect(t.streamed()).toEqual(["chat-A-1", "chat-B-2"]);

  await t.answer("chat-B-2");
  expect(t.streamed()).toEqual(["chat-A-1", "chat-B-2", "chat-C-3"]);
  expect(contents(t.session("C"))).toEqual(["user:third", "assistant:"]);
});

test("the first question names the session and the request carries the system prompt and history", async () => {
  const t = setup();
  await t.send("A", "  What does the lease say about early termination?  ");
  expect(t.session("A")?.title).toBe("What does the lease say");
  await t.emit("ollama-chunk", { sessionId: "A", requestId: "chat-A-1", delta: "It says" });
  await t.emit("ollama-done", { sessionId: "A", requestId: "chat-A-1" });
  await t.send("A", "And the deposit?");
  expect(t.session("A")?.title).toBe("What does the lease say");
  const args = t.bridge.callsOf("ollama_chat_stream")[1];
  expect(args.messages).toEqual([
    { role: "system", content: chatSystemPrompt },
    { role: "user", content: "What does the lease say about early termination?" },
    { role: "assistant", content: "It says" },
    { role: "user", content: "And the deposit?" },
  ]);
  expect(args).toMatchObject({ model: "qwen3:8b", sessionId: "A", numCtx: 4096, keepAlive: "5m", temperature: 0.7 });
});

test("stale done of a stopped request never frees the slot of the generation that followed", async () => {
  const t = setup();
  await t.send("A", "first");
  act(() => t.current().generation.stopGeneration());
  await t.send("B", "second");
  expect(t.current().generation.generatingSessionId).toBe("B");
  await t.send("C", "third");

  await t.emit("ollama-done", { sessionId: "A", requestId: "chat-A-1" });
  await t.answer("chat-A-1");
  expect(t.current().generation.generatingSessionId).toBe("B");
  expect(t.streamed()).toEqual(["chat-A-1", "chat-B-3"]);
});

test("Stop keeps the partial text, drops late chunks and empties the queue of every session", async () => {
  const t = setup();
  await t.send("A", "first");
  await t.send("B", "second");
  await t.send("C", "third");
  await t.emit("ollama-chunk", { sessionId: "A", requestId: "chat-A-1", delta: "Hel" });
  act(() => t.current().generation.stopGeneration());
  await flush();
  expect(t.bridge.callsOf("cancel_ollama_chat")).toEqual([{ requestId: "chat-A-1" }]);

  await t.emit("ollama-chunk", { sessionId: "A", requestId: "chat-A-1", delta: "lo" });
  await t.emit("ollama-error", { sessionId: "A", requestId: "chat-A-1", kind: "network" });
  await t.answer("chat-A-1");
  expect(contents(t.session("A"))).toEqual(["user:first", "assistant:Hel"]);
  expect(contents(t.session("B"))).toEqual(["user:second"]);
  expect(t.current().generation.queuedSessionIds.size).toBe(0);
  expect(t.current().generation.generatingSessionId).toBeNull();
  expect(t.streamed()).toEqual(["chat-A-1"]);
});

test("an error after deltas replaces the partial reply by its kind's message and moves the slot on", async () => {
  const t = setup();
  await t.send("A", "first");
  await t.send("B", "second");
  await t.emit("ollama-chunk", { sessionId: "A", requestId: null, delta: "Partial " });
  await t.emit("ollama-chunk", { sessionId: "A", requestId: "chat-A-1", delta: "answer" });
  expect(contents(t.session("A"))).toEqual(["user:first", "assistant:Partial answer"]);
  await t.emit("ollama-chunk", { sessionId: "B", requestId: "chat-B-9", delta: "not mine" });
  await t.emit("ollama-error", { sessionId: "A", requestId: "chat-A-1", kind: "timeout" });
  expect(contents(t.session("A"))).toEqual(["user:first", `assistant:${chatErrorMessage("timeout")}`]);
  expect(t.streamed()).toEqual(["chat-A-1", "chat-B-2"]);
});

test("a rejected stream call leaves the error text in the reply and starts the next send", async () => {
  const t = setup();
  await t.send("A", "first");
  await t.send("B", "second");
  await act(async () => t.failures.get("chat-A-1")?.("invalid args `model`"));
  await flush();
  expect(contents(t.session("A"))).toEqual(["user:first", "assistant:Error: invalid args `model`"]);
  expect(t.current().generation.generatingSessionId).toBe("B");
});

test.each([
  ["thinking off sends null", false, "qwen3:8b", null],
  ["thinking on with a thinking model sends true", true, "qwen3:8b", true],
  ["thinking on with a model that cannot think sends null", true, "gemma4:e4b", null],
])("think flag: %s", async (_name, thinkEnabled, model, expected) => {
  const t = setup({ sessions: [newChatSession({ id: "A", model, thinkEnabled })] });
  await t.send("A", "hello");
  expect(t.bridge.callsOf("ollama_chat_stream")[0].think).toBe(expected);
  expect(t.session("A")?.thinkEnabled).toBe(thinkEnabled);
});

test("a session whose files are being searched is busy: a second send is ignored", async () => {
  let release: (value: { userContent: string; translationAttempted: boolean }) => void = () => undefined;
  const retrieve: RetrievalStep = () => new Promise((resolve) => (release = resolve));
  const sessions = [
    newChatSession({ id: "W", model: "qwen3:8b", files: [{ id: "f", name: "a.pdf", path: "/d/a.pdf", type: "pdf", importedAt: 1 }], workspaceBlocks: [] }),
    newChatSession({ id: "B", model: "qwen3:8b" }),
  ];
  const t = setup({ sessions, retrieve });
  await t.send("W", "what is due?", "workspace");
  expect(t.current().generation.searchingSessionId).toBe("W");
  await t.send("W", "again", "workspace");
  // Another session takes the free slot while W's files are searched.
  await t.send("B", "other");
  expect(t.streamed()).toEqual(["chat-B-1"]);

  act(() => t.current().setSessions((list) => replaceSession(list, "W", (s) => ({ ...s, title: "Renamed" }))));
  await act(async () => release({ userContent: "[context] what is due?", translationAttempted: true }));
  await flush();
  expect([...t.current().generation.queuedSessionIds]).toEqual(["W"]);
  await t.emit("ollama-done", { sessionId: "B", requestId: "chat-B-1" });

  const w = t.session("W");
  expect(w?.title).toBe("Renamed");
  expect(contents(w)).toEqual(["user:what is due?", "assistant:"]);
  const messages = t.bridge.callsOf("ollama_chat_stream")[1].messages as { role: string; content: string }[];
  expect(messages.map((m) => m.role)).toEqual(["system", "system", "user"]);
  expect(messages[2].content).toBe("[context] what is due?");
});

test("a question whose session was deleted during its file search never takes the slot", async () => {
  let release: (value: { userContent: string; translationAttempted: boolean }) => void = () => undefined;
  const retrieve: RetrievalStep = () => new Promise((resolve) => (release = resolve));
  const sessions = [
    newChatSession({ id: "W", model: "qwen3:8b", files: [{ id: "f", name: "a.md", path: "/d/a.md", type: "md", importedAt: 1 }], workspaceBlocks: [] }),
    newChatSession({ id: "B", model: "qwen3:8b" }),
  ];
  const t = setup({ sessions, retrieve });
  await t.send("W", "what is due?", "workspace");
  act(() => {
    t.current().generation.releaseSessionGeneration("W");
    t.current().setSessions((list) => list.filter((s) => s.id !== "W"));
  });
  await act(async () => release({ userContent: "ctx", translationAttempted: false }));
  await flush();
  expect(t.streamed()).toEqual([]);
  expect(t.current().generation.generatingSessionId).toBeNull();
  await t.send("B", "other");
  expect(t.streamed()).toEqual(["chat-B-1"]);
});

test.each([
  ["Stop", (g: AppState) => g.stopGeneration()],
  ["deleting the session", (g: AppState) => g.releaseSessionGeneration("A")],
])("%s while the generation subscribes never asks the model", async (_name, interrupt) => {
  const t = setup();
  let open: () => void = () => undefined;
  t.bridge.gate = new Promise((resolve) => (open = resolve));
  await t.send("A", "first");
  act(() => interrupt(t.current().generation));
  t.bridge.gate = null;
  await act(async () => open());
  await flush();
  expect(t.streamed()).toEqual([]);
  for (const event of ["ollama-chunk", "ollama-done", "ollama-error"]) expect(t.bridge.listenerCount(event)).toBe(0);
  await t.send("B", "second");
  expect(t.streamed()).toEqual(["chat-B-3"]);
});

test("deleting the generating session cancels its request and starts the waiting one at once", async () => {
  const t = setup();
  await t.send("A", "first");
  await t.send("B", "second");
  act(() => t.current().generation.releaseSessionGeneration("A"));
  await flush();
  expect(t.bridge.callsOf("cancel_ollama_chat")).toEqual([{ requestId: "chat-A-1" }]);
  expect(t.streamed()).toEqual(["chat-A-1", "chat-B-3"]);
  expect(t.current().generation.generatingSessionId).toBe("B");
});

test("without attached files no retrieval runs and one system message is sent", async () => {
  const retrieve = vi.fn<RetrievalStep>();
  const t = setup({
    sessions: [newChatSession({ id: "W", model: "qwen3:8b", files: [{ id: "x", type: "docx" }], workspaceBlocks: [] })],
    retrieve,
  });
  await t.send("W", "hello", "workspace");
  expect(retrieve).not.toHaveBeenCalled();
  const messages = t.bridge.callsOf("ollama_chat_stream")[0].messages as { role: string }[];
  expect(messages.filter((m) => m.role === "system")).toHaveLength(1);
});

test("a send made from a stale view of the session keeps the reply text that arrived after that view", async () => {
  const t = setup();
  await t.send("A", "first");
  await t.emit("ollama-chunk", { sessionId: "A", requestId: "chat-A-1", delta: "Hel" });
  const stale = t.session("A")!;
  await t.emit("ollama-chunk", { sessionId: "A", requestId: "chat-A-1", delta: "lo" });
  await t.emit("ollama-done", { sessionId: "A", requestId: "chat-A-1" });
  act(() => {
    void t.current().generation.sendQuestion({
      text: "second",
      session: stale,
      mode: "quick",
      model: "qwen3:8b",
      modelReady: true,
      clearComposer: () => undefined,
    });
  });
  await flush();
  expect(contents(t.session("A"))).toEqual(["user:first", "assistant:Hello", "user:second", "assistant:"]);
});

test("deltas of one frame go into the answer together, and a Stop or the end within that frame keeps them", async () => {
  const t = setup();
  await t.send("A", "first");
  const changes: ChatSession[][] = [];
  const unsubscribe = t.store.subscribe((state, previous) => {
    if (state.quickChats !== previous.quickChats) changes.push(state.quickChats);
  });
  act(() => {
    for (const delta of ["Hel", "lo", " there"]) t.bridge.emit("ollama-chunk", { sessionId: "A", requestId: "chat-A-1", delta });
  });
  expect(contents(t.session("A"))).toEqual(["user:first", "assistant:"]);
  await nextFrame();
  expect(contents(t.session("A"))).toEqual(["user:first", "assistant:Hello there"]);
  expect(changes).toHaveLength(1);
  unsubscribe();

  act(() => t.bridge.emit("ollama-chunk", { sessionId: "A", requestId: "chat-A-1", delta: "!" }));
  act(() => t.current().generation.stopGeneration());
  expect(contents(t.session("A"))).toEqual(["user:first", "assistant:Hello there!"]);

  await t.send("B", "second");
  const requestId = t.streamed().at(-1);
  act(() => {
    t.bridge.emit("ollama-chunk", { sessionId: "B", requestId, delta: "Done" });
    t.bridge.emit("ollama-done", { sessionId: "B", requestId });
  });
  expect(contents(t.session("B"))).toEqual(["user:second", "assistant:Done"]);
  await nextFrame();
  expect(contents(t.session("A"))).toEqual(["user:first", "assistant:Hello there!"]);
});

