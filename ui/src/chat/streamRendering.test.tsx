// A streamed answer redraws what it changes: its own bubble and its own sidebar entry, not every
// message of a long history or every entry of a long session list.
import { vi } from "vitest";
import { PencilIcon } from "../app/icons/Icons";
import { renderShell, session } from "../app/testing/appHarness";
import { stripEmphasis } from "./cleanModelText";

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
