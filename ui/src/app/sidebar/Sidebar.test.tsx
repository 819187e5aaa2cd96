import { fireEvent, screen, within } from "@testing-library/react";
import { holdingBridge, pendingRequest, renderShell, restoreBridge, session } from "../testing/appHarness";

function item(title: string): HTMLElement {
  return screen.getByText(title, { selector: ".history-title" }).closest(".history-item") as HTMLElement;
}

function setup() {
  const shell = renderShell();
  shell.set((app) => {
    app.setWorkspaceChats([session("w1", { title: "Alpha" }), session("w2", { title: "Beta" })]);
    app.setActiveWorkspaceId("w1");
    app.setQuickChats([session("q1", { title: "Quick one" }), session("q2", { title: "Quick two" })]);
    app.setActiveQuickChatId("q1");
  });
  return shell;
}

describe("rename in place", () => {
  function startRename(title: string): HTMLInputElement {
    fireEvent.click(within(item(title)).getByTitle("Rename chat"));
    return document.querySelector(".history-rename-input") as HTMLInputElement;
  }

  test("Enter stores the trimmed text and a new updatedAt", () => {
    const shell = setup();
    const input = startRename("Alpha");
    expect(input.value).toBe("Alpha");
    fireEvent.change(input, { target: { value: "  Plans  " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(shell.app.workspaceChats[0]).toMatchObject({ title: "Plans" });
    expect(shell.app.workspaceChats[0].updatedAt).toBeGreaterThan(1);
    expect(shell.app.renamingSessionId).toBeNull();
  });

  test.each([
    ["an unchanged title", "Alpha"],
    ["an empty input", ""],
    ["blanks only", "    "],
  ])("%s changes neither title nor updatedAt", (_name, text) => {
    const shell = setup();
    const before = shell.app.workspaceChats[0];
    const input = startRename("Alpha");
    fireEvent.change(input, { target: { value: text } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(shell.app.workspaceChats[0]).toBe(before);
  });

  test("typing is cut to 23 characters", () => {
    const shell = setup();
    const input = startRename("Alpha");
    fireEvent.change(input, { target: { value: "x".repeat(40) } });
    expect(shell.app.renameText).toBe("x".repeat(23));
  });

  test("Escape saves nothing, and a stale escape mark never swallows the next rename's blur", () => {
    const shell = setup();
    const input = startRename("Alpha");
    fireEvent.change(input, { target: { value: "Other" } });
    fireEvent.keyDown(input, { key: "Escape" });
    fireEvent.blur(input);
    expect(shell.app.workspaceChats[0].title).toBe("Alpha");
    expect(shell.app.renamingSessionId).toBeNull();
    const next = startRename("Beta");
    fireEvent.change(next, { target: { value: "Gamma" } });
    fireEvent.blur(next);
    expect(shell.app.workspaceChats[1].title).toBe("Gamma");
  });

  test("a blur saves like Enter", () => {
    const shell = setup();
    const input = startRename("Alpha");
    fireEvent.change(input, { target: { value: "Blurred" } });
    fireEvent.blur(input);
    expect(shell.app.workspaceChats[0].title).toBe("Blurred");
  });

  test("renaming an item of the other list first switches to its mode and renames there", () => {
    const shell = setup();
    const input = startRename("Quick two");
    expect(shell.app.mode).toBe("quick");
    fireEvent.change(input, { target: { value: "Renamed" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(shell.app.quickChats.map((s) => s.title)).toEqual(["Quick one", "Renamed"]);
    expect(shell.app.workspaceChats.map((s) => s.title)).toEqual(["Alpha", "Beta"]);
  });
});

describe("delete in place", () => {
  test("Delete removes the active session and selects the first remaining one", () => {
    const shell = setup();
    fireEvent.click(within(item("Alpha")).getByTitle("Delete chat"));
    expect(screen.getByText("Delete?")).toBeTruthy();
    fireEvent.click(screen.getByText("Delete", { selector: "button" }));
    expect(shell.app.workspaceChats.map((s) => s.id)).toEqual(["w2"]);
    expect(shell.app.activeWorkspaceId).toBe("w2");
    expect(shell.app.sessionPendingDelete).toBeNull();
  });

  test("deleting the last session leaves a fresh one, selected", () => {
    const shell = setup();
    shell.set((app) => app.setWorkspaceChats([session("w1", { title: "Alpha", model: "m" })]));
    fireEvent.click(within(item("Alpha")).getByTitle("Delete chat"));
    fireEvent.click(screen.getByText("Delete", { selector: "button" }));
    expect(shell.app.workspaceChats).toHaveLength(1);
    expect(shell.app.workspaceChats[0]).toMatchObject({
      title: "New workspace",
      model: "m",
      workspaceBlocks: [],
      files: [],
    });
    expect(shell.app.activeWorkspaceId).toBe(shell.app.workspaceChats[0].id);
  });

  test("Cancel closes the confirmation and a click inside it opens nothing", () => {
    const shell = setup();
    fireEvent.click(within(item("Beta")).getByTitle("Delete chat"));
    fireEvent.click(screen.getByText("Delete?"));
    expect(shell.app.activeWorkspaceId).toBe("w1");
    fireEvent.click(screen.getByText("Cancel"));
    expect(screen.queryByText("Delete?")).toBeNull();
    expect(shell.app.workspaceChats).toHaveLength(2);
  });

  test("a confirmation never deletes from the wrong list after a mode change", () => {
    const shell = setup();
    fireEvent.click(within(item("Beta")).getByTitle("Delete chat"));
    fireEvent.click(screen.getByText("Quick Chat"));
    expect(shell.app.mode).toBe("quick");
    expect(screen.queryByText("Delete?")).toBeNull();
  });
});

describe("opening sessions", () => {
  test("an item of the other list switches the mode and opens that session at once", () => {
    const shell = setup();
    fireEvent.click(item("Quick two"));
    expect(shell.app.mode).toBe("quick");
    expect(shell.app.activeQuickChatId).toBe("q2");
    expect(item("Quick two").className).toContain("active");
    expect(item("Alpha").className).not.toContain("active");
  });

  test("with unsaved block edits a switch inside the mode waits for the confirmation", () => {
    const shell = setup();
    shell.set((app) => app.setEditingBlock({ id: "b", title: "", content: "draft" }));
    fireEvent.click(item("Beta"));
    expect(shell.app.activeWorkspaceId).toBe("w1");
    expect(shell.app.pendingSessionSwitch).toBe("w2");
  });

  test("New workspace and New chat put a session first with the current model", () => {
    const shell = setup();
    shell.set((app) => app.setWorkspaceChats((l) => [{ ...l[0], model: "m1" }, l[1]]));
    fireEvent.click(screen.getByText("New chat"));
    expect(shell.app.mode).toBe("quick");
    expect(shell.app.quickChats[0]).toMatchObject({ title: "New chat", model: "m1" });
    expect(shell.app.activeQuickChatId).toBe(shell.app.quickChats[0].id);
    fireEvent.click(screen.getByText("New workspace", { selector: ".new-chat-label" }));
    expect(shell.app.mode).toBe("workspace");
    // The new quick chat is now current, so its model carries over.
    expect(shell.app.workspaceChats[0]).toMatchObject({ title: "New workspace", model: "m1" });
    expect(shell.app.activeWorkspaceId).toBe(shell.app.workspaceChats[0].id);
  });
});

describe("generating and queued markers", () => {
  beforeEach(() => void holdingBridge());
  afterEach(restoreBridge);
  const spinnerOn = (title: string) => item(title).querySelector(".history-spin") !== null;
  const queueOn = (title: string) => item(title).querySelector(".history-queue") !== null;

  test("the session shown in the main column carries no marker; the others do", () => {
    const shell = setup();
    shell.set((app) => {
      app.submitRequest(pendingRequest("w1"));
      app.submitRequest(pendingRequest("w2"));
      app.submitRequest(pendingRequest("q1"));
    });
    expect(spinnerOn("Alpha")).toBe(false);
    expect(queueOn("Alpha")).toBe(false);
    expect(queueOn("Beta")).toBe(true);
    // q1 is active in its list, but the main column shows workspace mode.
    expect(queueOn("Quick one")).toBe(true);
  });

  test("with the documents view open the open workspace shows its spinner, but not its queue dot", () => {
    const shell = setup();
    shell.set((app) => {
      app.submitRequest(pendingRequest("w1"));
      app.setDocumentsViewOpen(true);
    });
    expect(spinnerOn("Alpha")).toBe(true);
    expect(queueOn("Alpha")).toBe(false);
    expect(item("Alpha").querySelector(".history-spin")!.getAttribute("title")).toBe("Generating…");
  });

  test("a generating quick chat shows its spinner while workspace mode is shown", () => {
    const shell = setup();
    shell.set((app) => app.submitRequest(pendingRequest("q1")));
    expect(spinnerOn("Quick one")).toBe(true);
  });
});

test.each([
  ["starting", "Starting…"],
  ["ready", "Running locally"],
  ["not-installed", "Not installed"],
  ["unavailable", "Unavailable"],
] as const)("status %s is labelled %s with the raw value in the dot's tooltip", (status, label) => {
  const shell = setup();
  shell.set((app) => app.setOllamaStatus(status));
  const dot = document.querySelector(".ollama-dot")!;
  expect(dot.className).toBe(`ollama-dot ${status}`);
  expect(dot.getAttribute("title")).toBe(`Ollama: ${status}`);
  expect(document.querySelector(".ollama-label")!.textContent).toBe(label);
});

test("a focused document disables the Workspace button; the settings entry still opens General", () => {
  const shell = setup();
  shell.set((app) => {
    app.setEditingDocumentId("d1");
    app.setSettingsTab("updates");
  });
  expect(document.querySelector(".sidebar")!.className).toBe("sidebar sidebar-doc-focused");
  expect((screen.getByText("Workspace") as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(screen.getByTitle("Settings"));
  expect(shell.app.settingsOpen).toBe(true);
  expect(shell.app.settingsTab).toBe("general");
});
