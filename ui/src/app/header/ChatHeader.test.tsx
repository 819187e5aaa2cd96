import { fireEvent, screen } from "@testing-library/react";
import { act } from "@testing-library/react";
import { holdingBridge, pendingRequest, renderShell, restoreBridge, session } from "../testing/appHarness";
import { selectCurrentSearching } from "../../chat/chatSelectors";

afterEach(restoreBridge);

const title = () => document.querySelector(".chat-title")!.textContent;
const badge = () => document.querySelector(".docs-generating-badge");

function setup(features: Parameters<typeof renderShell>[0] = {}) {
  holdingBridge();
  const shell = renderShell(features);
  shell.set((app) => {
    app.setWorkspaceChats([session("w1", { title: "Research" })]);
    app.setActiveWorkspaceId("w1");
    app.setQuickChats([session("q1", { title: "Quick" })]);
    app.setActiveQuickChatId("q1");
  });
  return shell;
}

test.each([
  ["no current session in workspace mode", "workspace", "", null, "New workspace"],
  ["no current session in quick mode", "quick", "", null, "New chat"],
  ["the current session", "workspace", "w1", null, "Research"],
  ["an open document", "workspace", "w1", "Report", "Report"],
  ["an open document without a title", "workspace", "w1", "", "Untitled document"],
] as const)("the title shows %s", (_name, mode, activeId, editor, expected) => {
  const shell = setup();
  shell.set((app) => {
    app.setMode(mode);
    app.setActiveWorkspaceId(activeId);
    app.setActiveQuickChatId(activeId === "" ? "" : "q1");
    if (editor !== null) {
      app.setEditingDocumentId("d1");
      app.setEditorTitle(editor);
    }
  });
  expect(title()).toBe(expected);
});

test("workspace mode has the Documents toggle, quick mode the Prompts toggle", () => {
  const shell = setup();
  fireEvent.click(screen.getByText("Documents"));
  expect(shell.app.documentsViewOpen).toBe(true);
  expect(screen.getByText("Documents").className).toBe("docs-mode-toggle active");
  expect(screen.queryByText("Prompts")).toBeNull();
  shell.set((app) => app.switchMode("quick"));
  expect(screen.queryByText("Documents")).toBeNull();
  fireEvent.click(screen.getByText("Prompts"));
  expect(shell.app.promptsManagerOpen).toBe(true);
  expect(screen.getByText("Prompts").className).toBe("docs-mode-toggle active");
});

test("an open document disables the Documents toggle", () => {
  const shell = setup();
  shell.set((app) => {
    app.setDocumentsViewOpen(true);
    app.setEditingDocumentId("d1");
  });
  const toggle = screen.getByText("Documents") as HTMLButtonElement;
  expect(toggle.disabled).toBe(true);
  expect(toggle.className).toBe("docs-mode-toggle active disabled");
});

describe("busy badge", () => {
  test("shows only with the documents view open", () => {
    const shell = setup();
    shell.set((app) => app.submitRequest(pendingRequest("w1")));
    expect(badge()).toBeNull();
    shell.set((app) => app.setDocumentsViewOpen(true));
    expect(badge()!.textContent).toBe("Generating…");
    expect(badge()!.querySelector(".history-spin")).not.toBeNull();
  });

  test("reads Queued… without a spinner for a queued send", () => {
    const shell = setup();
    shell.set((app) => app.setDocumentsViewOpen(true));
    shell.set((app) => {
      app.submitRequest(pendingRequest("q1"));
      app.submitRequest(pendingRequest("w1"));
    });
    expect(badge()!.textContent).toBe("Queued…");
    expect(badge()!.querySelector(".history-spin")).toBeNull();
  });

  test("reads Queued… without a spinner while the file context is assembled", async () => {
    const shell = setup({ retrieve: () => new Promise(() => undefined) });
    shell.set((app) => {
      app.setWorkspaceChats([session("w1", { title: "Research", model: "m", files: [{ id: "f", name: "a.pdf", path: "/d/a.pdf", type: "pdf", importedAt: 1 }] })]);
      app.setInstalledModels(["m"]);
      app.setOllamaStatus("ready");
      app.setComposerText("What is due?");
    });
    await act(async () => void shell.app.sendMessage());
    shell.set((app) => app.setDocumentsViewOpen(true));
    expect(selectCurrentSearching(shell.app)).toBe(true);
    expect(badge()!.textContent).toBe("Queued…");
    expect(badge()!.querySelector(".history-spin")).toBeNull();
  });

  test("another session's generation shows no badge", () => {
    const shell = setup();
    shell.set((app) => {
      app.setDocumentsViewOpen(true);
      app.submitRequest(pendingRequest("q1"));
    });
    expect(badge()).toBeNull();
  });
});

test("the three trust badges are always there", () => {
  setup();
  expect([...document.querySelectorAll(".trust-badges .badge")].map((b) => b.textContent)).toEqual([
    "Local",
    "Private",
    "Runs offline",
  ]);
});
