import { setBridge } from "../native/bridge";
import { FakeBridge } from "../native/fakeBridge";
import { chatErrorMessage } from "../chat/errors";
import { AiEditRequests, type AiEditRequest } from "./aiEditRequests";

const request: AiEditRequest = {
  model: "qwen3:8b",
  documentText: "Draft text",
  instruction: "  Shorten  ",
  numCtx: 8192,
  keepAlive: "30m",
};

/** A bridge whose model requests wait until the test answers or fails them by request id. */
function setup() {
  const bridge = new FakeBridge();
  const pending = new Map<string, { resolve: (reply: string) => void; reject: (error: string) => void }>();
  bridge.on("ollama_chat", (args) => new Promise((resolve, reject) => pending.set(String(args.requestId), { resolve, reject })));
  bridge.on("cancel_ollama_chat", () => null);
  setBridge(bridge);
  let clock = 0;
  const requests = new AiEditRequests(() => (clock += 10));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { bridge, pending, requests, settle };
}

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

test("a request carries the fixed temperature, the settings and one user message; ids count up", async () => {
  const { bridge, pending, requests, settle } = setup();
  const first = requests.run(request);
  await settle();
  pending.get("ai-edit-1")!.resolve("Here is the revised document:\n**Short**\nDone.");
  expect(await first).toEqual({ kind: "draft", draft: "Short" });
  const [args] = bridge.callsOf("ollama_chat");
  expect(Object.keys(args).sort()).toEqual(["keepAlive", "messages", "model", "numCtx", "requestId", "temperature"]);
  expect(args).toMatchObject({ requestId: "ai-edit-1", model: "qwen3:8b", temperature: 0.2, numCtx: 8192, keepAlive: "30m" });
  const messages = args.messages as { role: string; content: string }[];
  expect(messages).toHaveLength(1);
  expect(messages[0].role).toBe("user");
  expect(messages[0].content).toContain("Document:\nDraft text\n\nInstruction:\nShorten\n");
  expect(console.info).toHaveBeenCalledWith("[ai-edit] request start — model=qwen3:8b doc_chars=10 instruction_chars=7");
  expect(console.info).toHaveBeenCalledWith("[ai-edit] cleanup trimmed 40 chars (emphasis + meta)");
  expect(console.info).toHaveBeenCalledWith("[ai-edit] success — response_chars=5 in 10ms");

  requests.invalidate();
  void requests.run(request);
  await settle();
  expect(bridge.callsOf("ollama_chat")[1].requestId).toBe("ai-edit-3");
});

test("a failure gives the chat message of its kind", async () => {
  const { pending, requests, settle } = setup();
  const run = requests.run(request);
  await settle();
  pending.get("ai-edit-1")!.reject("Tolvane_ERR:timeout");
  expect(await run).toEqual({ kind: "failed", message: chatErrorMessage("timeout") });
  expect(console.error).toHaveBeenCalledWith("[ai-edit] failed — kind=timeout after 10ms");
});

test.each([
  ["reply", "[ai-edit] result discarded (stale) after 10ms"],
  ["error", "[ai-edit] error discarded (stale) — kind=cancelled after 10ms"],
])("a %s arriving after a stop is stale and cancels through the back end once", async (answer, line) => {
  const { bridge, pending, requests, settle } = setup();
  const run = requests.run(request);
  await settle();
  requests.cancel();
  requests.invalidate();
  requests.cancel();
  expect(bridge.callsOf("cancel_ollama_chat")).toEqual([{ requestId: "ai-edit-1" }]);
  if (answer === "reply") pending.get("ai-edit-1")!.resolve("late text");
  else pending.get("ai-edit-1")!.reject("Tolvane_ERR:cancelled");
  expect(await run).toEqual({ kind: "stale" });
  expect(console.info).toHaveBeenCalledWith(line);
  expect(console.error).not.toHaveBeenCalled();
});

test("a newer request makes the older answer stale; cancel aims at the one in flight", async () => {
  const { bridge, pending, requests, settle } = setup();
  const older = requests.run(request);
  await settle();
  const newer = requests.run(request);
  await settle();
  pending.get("ai-edit-1")!.resolve("old");
  expect(await older).toEqual({ kind: "stale" });
  requests.cancel();
  expect(bridge.callsOf("cancel_ollama_chat")).toEqual([{ requestId: "ai-edit-2" }]);
  pending.get("ai-edit-2")!.resolve("new");
  expect(await newer).toEqual({ kind: "draft", draft: "new" });
});

test("after an answer there is nothing to cancel", async () => {
  const { bridge, pending, requests, settle } = setup();
  const run = requests.run(request);
  await settle();
  pending.get("ai-edit-1")!.resolve("");
  expect(await run).toEqual({ kind: "draft", draft: "" });
  requests.cancel();
  expect(bridge.callsOf("cancel_ollama_chat")).toEqual([]);
});
