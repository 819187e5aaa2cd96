import { act } from "@testing-library/react";
import { renderShell, session } from "./testing/appHarness";

const present = (selector: string) => document.querySelector(selector) !== null;
const shown = (selector: string) => {
  const element = document.querySelector<HTMLElement>(selector);
  return element !== null && !element.hidden;
};

test("while the setup wizard shows, nothing else of the page does but the hover preview", () => {
  const shell = renderShell();
  shell.set((app) => {
    app.setSetupStep("engine");
    app.setSettingsOpen(true);
    app.setBlockPreview({ content: "c", top: 1, left: 2 });
  });
  expect(present(".setup-gate .setup-card")).toBe(true);
  expect([".sidebar", ".chat-main", ".workspace-panel", ".settings-modal"].some(present)).toBe(false);
  expect(present(".pm-prompt-preview")).toBe(true);
});

test.each([
  ["workspace mode", () => undefined, true],
  ["quick mode", (app: ReturnType<typeof renderShell>["app"]) => app.setMode("quick"), false],
  ["an open AI edit", (app: ReturnType<typeof renderShell>["app"]) => app.openAiEdit(), false],
  ["an open document", (app: ReturnType<typeof renderShell>["app"]) => app.setEditingDocumentId("d"), false],
])("the workspace panel with %s: %s", (_name, change, expected) => {
  const shell = renderShell();
  shell.set(change);
  expect(present(".workspace-panel")).toBe(expected);
});

test("an open AI edit hides the sidebar", () => {
  const shell = renderShell();
  shell.set((app) => app.openAiEdit());
  expect(present(".sidebar")).toBe(true);
  expect(shown(".sidebar")).toBe(false);
});

describe("main column in workspace mode with the documents view open", () => {
  test.each([
    ["no document, server ready", "ready", null, ".docs-focus-area"],
    ["no document, server not installed", "not-installed", null, ".docs-gate-overlay .ollama-gate"],
    ["no document, server unavailable", "unavailable", null, ".docs-gate-overlay .ollama-gate"],
    ["a document open, server unavailable", "unavailable", "d1", ".doc-editor-area"],
  ] as const)("%s shows %s", (_name, status, documentId, selector) => {
    const shell = renderShell();
    shell.set((app) => {
      app.setOllamaStatus(status);
      app.setDocumentsViewOpen(true);
      app.setEditingDocumentId(documentId);
    });
    expect(present(selector)).toBe(true);
    expect(shown(".messages-area")).toBe(false);
    expect(shown(".chat-composer")).toBe(false);
  });

  test("closing the documents view brings the messages and composer back", () => {
    const shell = renderShell();
    shell.set((app) => app.setDocumentsViewOpen(true));
    shell.set((app) => app.setDocumentsViewOpen(false));
    expect(present(".docs-focus-area")).toBe(false);
    expect(shown(".messages-area") && shown(".chat-composer")).toBe(true);
  });
});

test("each modal exists only while its cell says so", () => {
  const shell = renderShell();
  expect(present(".modal-overlay")).toBe(false);
  shell.set((app) => app.setModelPendingRemoval("m"));
  expect(document.querySelectorAll(".modal-overlay")).toHaveLength(1);
  shell.set((app) => {
    app.setModelPendingRemoval(null);
    app.setPromptsManagerOpen(true);
    app.setNewPromptOpen(true);
  });
  // The new-prompt form replaces the manager while it is open.
  expect(document.querySelectorAll(".modal-overlay")).toHaveLength(1);
});

test("a view that throws while drawing empties its own region only, is logged, and draws again for another session", () => {
  const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
  const shell = renderShell();
  shell.set((app) => {
    app.setWorkspaceChats([
      // Records the store's load would refuse: an answer without text, a block without a title.
      session("bad", { messages: [{ role: "assistant", content: null as unknown as string }], workspaceBlocks: [{ id: "b", type: "note", content: "x" }] }),
      session("good", { messages: [{ role: "user", content: "Hello" }], workspaceBlocks: [] }),
    ]);
    app.setActiveWorkspaceId("bad");
  });
  expect(present(".messages-area")).toBe(false);
  expect(present(".workspace-panel .ws-tab-btn")).toBe(false);
  expect(present(".workspace-panel")).toBe(true);
  expect(document.querySelectorAll(".sidebar .history-item")).toHaveLength(2);
  expect(shown(".chat-composer")).toBe(true);
  expect(document.querySelector(".chat-title")?.textContent).toBe("Session bad");
  const logged = error.mock.calls.map((call) => call[0]);
  expect(logged).toContain("[Tolvane] the message list could not be drawn:");
  expect(logged).toContain("[Tolvane] the workspace panel could not be drawn:");

  const good = [...document.querySelectorAll(".history-item")].find((item) => item.textContent?.includes("Session good"));
  act(() => (good as HTMLElement).click());
  expect(document.querySelector(".messages-area .message-bubble")?.textContent).toBe("Hello");
  expect(present(".workspace-panel .ws-tab-btn")).toBe(true);
  error.mockRestore();
});
