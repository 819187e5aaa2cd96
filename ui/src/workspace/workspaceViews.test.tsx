import { act, fireEvent, screen } from "@testing-library/react";
import { newChatSession } from "../app/sessions/chatSession";
import { renderShell } from "../app/testing/appHarness";
import { setBridge } from "../native/bridge";
import { FakeBridge } from "../native/fakeBridge";

const note = (id: string, title: string, content = "") => ({ id, type: "note", title, content, createdAt: 1, updatedAt: 1 });

function shellWith(extra: Parameters<typeof newChatSession>[0] = {}) {
  setBridge(new FakeBridge().on("cancel_ollama_chat", () => null));
  const shell = renderShell();
  shell.set((app) => {
    app.setMode("workspace");
    app.setWorkspaceChats([newChatSession({ id: "W1", model: "m", workspaceBlocks: [], ...extra }, 1)]);
    app.setActiveWorkspaceId("W1");
  });
  return shell;
}

const texts = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent);

test("the tabs count their type only, above 999 as 999+; default titles stay hidden", () => {
  const notes = Array.from({ length: 1000 }, (_, i) => note(String(i), "Saved note", "c"));
  const draft = { ...note("d", "Saved draft", "x"), type: "draft" };
  const shell = shellWith();
  // On the drafts tab, so that a thousand cards are not drawn.
  shell.set((app) => {
    app.setBlockTab("draft");
    app.setWorkspaceChats([newChatSession({ id: "W1", workspaceBlocks: [...notes, { ...note("s", "S"), type: "summary" }, draft] }, 1)]);
  });
  expect(texts(".ws-tab-count")).toEqual(["999+", "0", "1"]);
  expect(texts(".ws-block-title")).toEqual([]);
  shell.set((app) => app.setWorkspaceChats([newChatSession({ id: "W1", workspaceBlocks: [{ ...draft, title: "My plan" }] }, 1)]));
  expect(texts(".ws-block-title")).toEqual(["My plan"]);
  fireEvent.click(screen.getByText("Tasks"));
  expect(texts(".ws-panel-empty-title")).toEqual(["No tasks yet"]);
  expect(screen.getByText("+ New task")).toBeTruthy();
});

test("a card collects its block with a short-lived mark and deletes only after confirmation", () => {
  vi.useFakeTimers();
  try {
    const shell = shellWith({ workspaceBlocks: [note("b", "Plan", "text")] });
    fireEvent.click(screen.getByTitle("Add to Documents"));
    expect(screen.getByTitle("Add to Documents").textContent).toBe("✓ Added");
    expect(shell.app.documentsStore.collectedItems).toMatchObject([{ sourceBlockId: "b", sourceChatId: "W1" }]);
    act(() => vi.advanceTimersByTime(1400));
    expect(screen.getByTitle("Add to Documents").textContent).toBe("+ Add to doc");

    fireEvent.click(screen.getByTitle("Remove block"));
    fireEvent.click(screen.getByText("Cancel"));
    fireEvent.click(screen.getByTitle("Remove block"));
    fireEvent.click(screen.getByText("Delete"));
    expect(shell.app.workspaceChats[0].workspaceBlocks).toEqual([]);
  } finally {
    vi.useRealTimers();
  }
});

describe("Add to Workspace under replies", () => {
  const messages = [
    { role: "user", content: "q" },
    { role: "assistant", content: "**first** reply" },
    { role: "user", content: "q2" },
    { role: "assistant", content: "second" },
    { role: "assistant", content: "" },
  ];

  test("one menu at a time; its items save the stored text and switch the tab", () => {
    const shell = shellWith({ messages });
    const buttons = screen.getAllByTitle("Add to Workspace");
    expect(buttons).toHaveLength(2);
    fireEvent.click(buttons[0]);
    fireEvent.click(buttons[0]);
    expect(document.querySelector(".msg-save-menu")).toBeNull();
    fireEvent.click(buttons[0]);
    fireEvent.click(buttons[1]);
    expect(shell.app.saveMenu?.idx).toBe(3);

    fireEvent.click(screen.getByText("Add as tasks"));
    expect(shell.app.workspaceChats[0].workspaceBlocks).toMatchObject([{ type: "tasks", content: "second" }]);
    expect(shell.app.blockTab).toBe("tasks");
    expect(document.querySelector(".msg-save-menu")).toBeNull();

    fireEvent.click(buttons[0]);
    fireEvent.click(screen.getByText("Add to Documents"));
    expect(shell.app.documentsStore.collectedItems).toMatchObject([{ content: "first reply", sourceChatId: "W1" }]);
  });

  test("a button in the lower 35 % of the window opens its menu upward", () => {
    shellWith({ messages });
    const [button] = screen.getAllByTitle("Add to Workspace");
    button.getBoundingClientRect = () => ({ bottom: window.innerHeight * 0.7 }) as DOMRect;
    fireEvent.click(button);
    expect(document.querySelector(".msg-save-menu")!.className).toBe("msg-save-menu upward");
  });

  test("the group holding an open menu is never skipped while out of view", async () => {
    const history = Array.from({ length: 250 }, (_, i) => ({ role: i % 2 === 0 ? "user" : "assistant", content: `m${i}` }));
    shellWith({ messages: history });
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
    const groupOf = (element: Element) => element.closest(".message-group")!;
    const [first] = screen.getAllByTitle("Add to Workspace");
    expect(groupOf(first).classList.contains("skip-offscreen")).toBe(true);
    fireEvent.click(first);
    expect(groupOf(document.querySelector(".msg-save-menu")!).classList.contains("skip-offscreen")).toBe(false);
    fireEvent.click(document.querySelector(".picker-backdrop")!);
    expect(groupOf(first).classList.contains("skip-offscreen")).toBe(true);
  });

  test("the menu takes the focus; Tab goes round its items alone, and Escape closes it with the focus back on its button", () => {
    const shell = shellWith({ messages });
    const [button] = screen.getAllByTitle("Add to Workspace");
    const under = vi.fn();
    window.addEventListener("keydown", under);
    try {
      act(() => button.focus());
      fireEvent.click(button);
      const focusedText = () => document.activeElement?.textContent;
      expect(focusedText()).toBe("Add as note");
      const round = Array.from({ length: 5 }, () => {
        fireEvent.keyDown(document.activeElement!, { key: "Tab" });
        return focusedText();
      });
      expect(round).toEqual(["Add as tasks", "Add as draft", "Add to Documents", "Add as note", "Add as tasks"]);
      fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
      expect(focusedText()).toBe("Add as note");
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
      expect(shell.app.saveMenu).toBeNull();
      expect(document.activeElement).toBe(button);
      expect(under).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener("keydown", under);
    }
  });

  test("quick mode offers no menu", () => {
    const shell = shellWith({ messages });
    shell.set((app) => {
      app.setQuickChats([newChatSession({ id: "Q", messages }, 1)]);
      app.setActiveQuickChatId("Q");
      app.setMode("quick");
    });
    expect(screen.queryAllByTitle("Add to Workspace")).toEqual([]);
  });
});

test("picked cards number in order, Escape outside a text box clears the picks, and the export menu closes outside", () => {
  const shell = shellWith();
  shell.set((app) => {
    app.setDocumentsStore({
      collectedItems: ["a", "b", "c"].map((id) => ({ id, sourceChatId: "W1", sourceType: "note", title: id.toUpperCase(), content: id, createdAt: 1 })),
      documents: [{ id: "d", title: "Doc", sections: [], body: "x", createdAt: 1, updatedAt: 1 }],
    });
    app.setDocumentsViewOpen(true);
  });
  for (const title of ["C", "A", "B"]) fireEvent.click(screen.getByText(title));
  expect(texts(".ws-collected-order")).toEqual(["2", "3", "1"]);
  expect(screen.getByText("Create document (3)")).toBeTruthy();
  fireEvent.keyDown(screen.getByPlaceholderText("Document title…"), { key: "Escape" });
  expect(shell.app.selectedCollectedIds).toEqual(["c", "a", "b"]);
  fireEvent.keyDown(document.body, { key: "Escape" });
  expect(shell.app.selectedCollectedIds).toEqual([]);

  fireEvent.click(screen.getByText("Export ▾"));
  expect(screen.getByText("Export PDF")).toBeTruthy();
  fireEvent.pointerDown(document.body);
  expect(screen.queryByText("Export PDF")).toBeNull();
});
