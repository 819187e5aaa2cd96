import { act, fireEvent, screen } from "@testing-library/react";
import { nextFrame, renderApp, restoreBridge, session, settle, startupBridge } from "../app/testing/appHarness";

afterEach(restoreBridge);

const input = () => document.querySelector<HTMLTextAreaElement>(".chat-input")!;

test("a question typed in the page streams its reply into the session and saves it", async () => {
  const stored = [session("w1", { title: "Lease", model: "qwen3:8b", messages: [{ role: "user", content: "hi" }] })];
  const bridge = startupBridge({ workspace: JSON.stringify(stored) });
  let answer: () => void = () => undefined;
  bridge
    .on("ollama_chat_stream", () => new Promise((resolve) => (answer = () => resolve(null))))
    .on("cancel_ollama_chat", () => null);
  await renderApp(bridge);

  expect(input().placeholder).toBe("Message your AI…");
  fireEvent.change(input(), { target: { value: "When does it end?" } });
  fireEvent.keyDown(input(), { key: "Enter" });
  await settle();
  const [args] = bridge.callsOf("ollama_chat_stream");
  expect(args).toMatchObject({ requestId: "chat-w1-1", model: "qwen3:8b", sessionId: "w1", think: null });
  expect(input().value).toBe("");
  expect(screen.getByText("Stop")).toBeTruthy();
  expect(document.querySelectorAll(".typing-dot")).toHaveLength(3);

  act(() => bridge.emit("ollama-chunk", { sessionId: "w1", requestId: "chat-w1-1", delta: "In **May**." }));
  await nextFrame();
  expect(screen.getByText("In May.")).toBeTruthy();
  act(() => bridge.emit("ollama-done", { sessionId: "w1", requestId: "chat-w1-1" }));
  await act(async () => answer());
  await settle();
  expect(screen.getByText("Send")).toBeTruthy();
  const saved = JSON.parse(bridge.callsOf("save_workspace_chats").at(-1)!.data as string);
  expect(saved[0].messages.slice(-2)).toEqual([
    { role: "user", content: "When does it end?" },
    { role: "assistant", content: "In **May**." },
  ]);
});

test("a window closed while a reply streams sends the reply so far, text still waiting for its frame included", async () => {
  const stored = [session("w1", { title: "Lease", model: "qwen3:8b", messages: [{ role: "user", content: "hi" }] })];
  const bridge = startupBridge({ workspace: JSON.stringify(stored) });
  bridge.on("ollama_chat_stream", () => new Promise(() => undefined)).on("cancel_ollama_chat", () => null);
  await renderApp(bridge);
  fireEvent.change(input(), { target: { value: "When does it end?" } });
  fireEvent.keyDown(input(), { key: "Enter" });
  await settle();
  act(() => bridge.emit("ollama-chunk", { sessionId: "w1", requestId: "chat-w1-1", delta: "In " }));
  await nextFrame();
  act(() => bridge.emit("ollama-chunk", { sessionId: "w1", requestId: "chat-w1-1", delta: "May." }));

  let answer: unknown;
  act(() => {
    answer = window.__tolvaneBeforeClose?.();
  });
  expect(answer).toBeNull();
  const saved = JSON.parse(bridge.callsOf("save_workspace_chats").at(-1)!.data as string);
  expect(saved[0].messages.at(-1)).toEqual({ role: "assistant", content: "In May." });
});

test("a rename while a reply streams is saved at once; the streamed text alone waits for its spaced save", async () => {
  const stored = [
    session("w1", { title: "Lease", model: "qwen3:8b", messages: [{ role: "user", content: "hi" }] }),
    session("w2", { title: "Budget", model: "qwen3:8b" }),
  ];
  const bridge = startupBridge({ workspace: JSON.stringify(stored) });
  bridge.on("ollama_chat_stream", () => new Promise(() => undefined)).on("cancel_ollama_chat", () => null);
  await renderApp(bridge);
  fireEvent.change(input(), { target: { value: "When does it end?" } });
  fireEvent.keyDown(input(), { key: "Enter" });
  await settle();
  const savesOf = () => bridge.callsOf("save_workspace_chats").map((call) => JSON.parse(call.data as string) as { title: string; messages: { content: string }[] }[]);
  // The first streamed text is written as it comes; the next waits for the spacing.
  act(() => bridge.emit("ollama-chunk", { sessionId: "w1", requestId: "chat-w1-1", delta: "In " }));
  await nextFrame();
  await settle();
  act(() => bridge.emit("ollama-chunk", { sessionId: "w1", requestId: "chat-w1-1", delta: "May." }));
  await nextFrame();
  await settle();
  const held = savesOf().length;
  expect(savesOf().at(-1)![0].messages.at(-1)!.content).not.toBe("In May.");

  const budget = [...document.querySelectorAll(".history-item")].find((item) => item.textContent?.includes("Budget"))!;
  fireEvent.click(budget.querySelector('[title="Rename chat"]')!);
  const rename = document.querySelector<HTMLInputElement>(".history-rename-input")!;
  fireEvent.change(rename, { target: { value: "Budget 2027" } });
  fireEvent.keyDown(rename, { key: "Enter" });
  await settle();
  const saves = savesOf();
  expect(saves.length).toBe(held + 1);
  // Saved whole: the rename, and the text that had come so far.
  expect(saves.at(-1)!.map((s) => s.title)).toEqual(["Lease", "Budget 2027"]);
  expect(saves.at(-1)![0].messages.at(-1)!.content).toBe("In May.");
});
