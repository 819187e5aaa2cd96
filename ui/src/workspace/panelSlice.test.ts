import { newChatSession } from "../app/sessions/chatSession";
import { workspaceStore } from "./testStore";

beforeEach(() => vi.useFakeTimers({ now: 1000 }));
afterEach(() => vi.useRealTimers());

const block = { id: "7", type: "note", title: "Plan", content: "old", createdAt: 7, updatedAt: 7 };

test("a new empty block cancelled leaves the list as it was, though the session's time moved", () => {
  const { state, session, blocks } = workspaceStore();
  state().createEmptyBlock("tasks");
  expect(blocks()).toEqual([{ id: "1000", type: "tasks", title: "New tasks", content: "", createdAt: 1000, updatedAt: 1000 }]);
  expect(state()).toMatchObject({
    newEmptyBlockId: "1000",
    editingBlock: { id: "1000", title: "New tasks", content: "" },
    workspacePanelOpen: true,
  });
  vi.setSystemTime(2000);
  state().cancelBlockEditor();
  expect(blocks()).toEqual([]);
  expect(session().updatedAt).toBe(2000);
  expect(state().editingBlock).toBeNull();
  expect(state().newEmptyBlockId).toBeNull();
});

test("editing an existing block: Cancel keeps it, Save stores the text and the time", () => {
  const { state, session, blocks } = workspaceStore([newChatSession({ id: "W1", workspaceBlocks: [block] }, 1)]);
  state().openBlockEditor("7");
  state().editBlockContent("new");
  state().cancelBlockEditor();
  expect(blocks()).toEqual([block]);
  expect(session().updatedAt).toBe(1);

  state().openBlockEditor("7");
  state().toggleBlockEditorExpanded();
  state().editBlockContent("new");
  state().saveBlockEditor();
  expect(blocks()).toEqual([{ ...block, content: "new", updatedAt: 1000 }]);
  expect(session().updatedAt).toBe(1000);
  expect(state()).toMatchObject({ editingBlock: null, blockEditorExpanded: false });
});

test("a reply saved as a block loses its emphasis and opens nothing", () => {
  const { state, blocks } = workspaceStore();
  state().saveReplyAsBlock("draft", "**Bold** and _it_");
  expect(blocks()).toEqual([{ id: "1000", type: "draft", title: "Saved draft", content: "Bold and it", createdAt: 1000, updatedAt: 1000 }]);
  expect(state().editingBlock).toBeNull();
});

test("without a current session nothing is created", () => {
  const { state, store } = workspaceStore([]);
  state().createEmptyBlock("note");
  state().saveReplyAsBlock("note", "x");
  expect(store.getState().workspaceChats).toEqual([]);
  expect(state().editingBlock).toBeNull();
});

describe("switching sessions with an open editor", () => {
  const sessions = () => [newChatSession({ id: "W1", workspaceBlocks: [block] }, 1), newChatSession({ id: "W2", workspaceBlocks: [] }, 2)];

  test.each([
    ["stay", "W1", ["old"], "kept"],
    ["save", "W2", ["edited"], ""],
    ["discard", "W2", ["old"], ""],
  ] as const)("%s on an existing block", (choice, active, contents, composer) => {
    const { state, blocks } = workspaceStore(sessions());
    state().setComposerText("kept");
    state().openBlockEditor("7");
    state().editBlockContent("edited");
    state().requestSessionSwitch("W2");
    expect(state().pendingSessionSwitch).toBe("W2");
    expect(state().activeWorkspaceId).toBe("W1");

    state().resolveUnsavedBlockEdits(choice);
    expect(state().pendingSessionSwitch).toBeNull();
    expect(state().activeWorkspaceId).toBe(active);
    expect(blocks("W1").map((b) => b.content)).toEqual(contents);
    expect(state().composerText).toBe(composer);
    expect(state().editingBlock === null).toBe(choice !== "stay");
  });

  test("discarding a block created empty removes it; untouched text still asks", () => {
    const { state, blocks } = workspaceStore(sessions());
    state().createEmptyBlock("note");
    state().requestSessionSwitch("W2");
    expect(state().pendingSessionSwitch).toBe("W2");
    state().resolveUnsavedBlockEdits("discard");
    expect(blocks("W1")).toEqual([block]);
    expect(state().newEmptyBlockId).toBeNull();
    expect(state().activeWorkspaceId).toBe("W2");
  });
});

test("the preview shows trimmed text after 500 ms, hides 150 ms after leaving, and never for blank text", () => {
  const { state } = workspaceStore();
  state().showBlockPreview("   \n ", { top: 10, right: 20 });
  vi.advanceTimersByTime(1000);
  expect(state().blockPreview).toBeNull();

  state().showBlockPreview("  text ", { top: 10, right: 20 });
  vi.advanceTimersByTime(499);
  expect(state().blockPreview).toBeNull();
  vi.advanceTimersByTime(1);
  expect(state().blockPreview).toEqual({ content: "text", top: 10, left: 30 });

  state().hideBlockPreview();
  state().keepBlockPreview();
  vi.advanceTimersByTime(1000);
  expect(state().blockPreview).not.toBeNull();
  state().hideBlockPreview();
  vi.advanceTimersByTime(150);
  expect(state().blockPreview).toBeNull();

  state().showBlockPreview("again", { top: 0, right: 0 });
  state().hideBlockPreview();
  vi.advanceTimersByTime(1000);
  expect(state().blockPreview).toBeNull();
});
