// A streamed answer redraws what it changes: its own bubble and its own sidebar entry, not every
// message of a long history or every entry of a long session list.
import { act, render } from "@testing-library/react";
import { Profiler, type ProfilerOnRenderCallback } from "react";
import { vi } from "vitest";
import { ChatHeader } from "../app/header/ChatHeader";
import { PencilIcon } from "../app/icons/Icons";
import { Sidebar } from "../app/sidebar/Sidebar";
import { AppEffects } from "../app/store/AppEffects";
import { AppStoreContext, createAppStore } from "../app/store/appStore";
import {
  holdingBridge,
  nextFrame,
  pendingRequest,
  renderShell,
  restoreBridge,
  session,
  settle,
} from "../app/testing/appHarness";
import { stripEmphasis } from "./cleanModelText";
import { Composer } from "./Composer";
import { MessageList } from "./MessageList";

vi.mock("../app/icons/Icons", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../app/icons/Icons")>();
  return { ...actual, PencilIcon: vi.fn(actual.PencilIcon) };
});
vi.mock("./cleanModelText", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./cleanModelText")>();
  return { ...actual, stripEmphasis: vi.fn(actual.stripEmphasis) };
});

test("a delta redraws one bubble and one sidebar entry, whatever the history and the list", () => {
  const history = Array.from({ length: 200 }, (_, i) => ({
    role: i % 2 === 0 ? "user" : "assistant",
    content: `message ${i}`,
  }));
  const chats = [
    session("q0", { title: "Streaming", messages: [...history, { role: "assistant", content: "" }] }),
    ...Array.from({ length: 100 }, (_, i) => session(`q${i + 1}`, { title: `Other ${i}` })),
  ];
  const shell = renderShell();
  shell.set((app) => {
    app.setQuickChats(chats);
    app.setActiveQuickChatId("q0");
    app.switchMode("quick");
  });
  expect(document.querySelectorAll(".message-bubble").length).toBe(201);
  vi.mocked(PencilIcon).mockClear();
  vi.mocked(stripEmphasis).mockClear();

  for (const delta of ["Hel", "lo"]) {
    shell.set((app) =>
      app.updateSessionEverywhere("q0", (chat) => {
        const last = chat.messages[chat.messages.length - 1];
        return { ...chat, messages: [...chat.messages.slice(0, -1), { ...last, content: last.content + delta }] };
      }),
    );
  }

  expect([...document.querySelectorAll(".message-bubble")].at(-1)?.textContent).toBe("Hello");
  expect(vi.mocked(stripEmphasis).mock.calls).toEqual([["Hel"], ["Hello"]]);
  expect(PencilIcon).toHaveBeenCalledTimes(2);
});

test("a delta from the model server commits only the message list and the sidebar, once each", async () => {
  const bridge = holdingBridge();
  const store = createAppStore();
  const history = Array.from({ length: 50 }, (_, i) => ({ role: i % 2 === 0 ? "user" : "assistant", content: `m${i}` }));
  const s = store.getState();
  s.setQuickChats([
    session("q0", { title: "Streaming", model: "qwen3:8b", messages: history }),
    ...Array.from({ length: 20 }, (_, i) => session(`q${i + 1}`, { title: `Other ${i}` })),
  ]);
  s.setActiveQuickChatId("q0");
  s.setMode("quick");
  s.setInstalledModels(["qwen3:8b"]);
  s.setOllamaStatus("ready");
  const commits = new Map<string, number>();
  const onRender: ProfilerOnRenderCallback = (id, phase) => {
    if (phase !== "mount") commits.set(id, (commits.get(id) ?? 0) + 1);
  };
  render(
    <AppStoreContext.Provider value={store}>
      <AppEffects />
      {(["sidebar", "header", "messages", "composer"] as const).map((id) => (
        <Profiler key={id} id={id} onRender={onRender}>
          {id === "sidebar" && <Sidebar />}
          {id === "header" && <ChatHeader />}
          {id === "messages" && <MessageList hidden={false} gate={null} />}
          {id === "composer" && <Composer hidden={false} />}
        </Profiler>
      ))}
    </AppStoreContext.Provider>,
  );
  await act(async () => store.getState().submitRequest(pendingRequest("q0")));
  await settle();
  commits.clear();
  vi.mocked(PencilIcon).mockClear();
  vi.mocked(stripEmphasis).mockClear();

  for (const delta of ["Hel", "lo"]) {
    act(() => bridge.emit("ollama-chunk", { sessionId: "q0", requestId: "chat-q0-1", delta }));
    await nextFrame();
  }

  expect([...document.querySelectorAll(".message-bubble")].at(-1)?.textContent).toBe("Hello");
  expect(Object.fromEntries(commits)).toEqual({ sidebar: 2, messages: 2 });
  expect(vi.mocked(stripEmphasis).mock.calls).toEqual([["Hel"], ["Hello"]]);
  expect(PencilIcon).toHaveBeenCalledTimes(2);
  restoreBridge();
});
