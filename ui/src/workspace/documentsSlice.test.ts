import { workspaceStore } from "./testStore";
import type { WorkspaceDocument } from "./types";

let clock = 1000;
beforeEach(() => {
  clock = 1000;
  vi.spyOn(Date, "now").mockImplementation(() => (clock += 1));
});
afterEach(() => vi.restoreAllMocks());

const block = (id: string, title: string, content: string) => ({ id, type: "note", title, content, createdAt: 1, updatedAt: 1 });

test("collected items are picked in order, archiving unpicks, and a document follows the picks", () => {
  const { state } = workspaceStore();
  state().collectBlock(block("b1", "Plan", "x"), "W1");
  state().collectBlock(block("b1", "Plan", "x"), "W1");
  state().collectReply("**reply**", "W1");
  const ids = state().documentsStore.collectedItems.map((item) => item.id);
  expect(ids).toEqual(["1001", "1002", "1003"]);

  for (const id of ["1003", "1001", "1002"]) state().toggleCollectedSelection(id);
  state().archiveCollectedItem("1002");
  expect(state().selectedCollectedIds).toEqual(["1003", "1001"]);
  state().setNewDocumentTitle(" Notes ");
  state().createDocumentFromSelection();

  const [document] = state().documentsStore.documents;
  expect(document).toMatchObject({ title: "Notes", body: "reply\n\nPlan\n\nx" });
  expect(document.sections!.map((s) => s.title)).toEqual(["", "Plan"]);
  expect(state().selectedCollectedIds).toEqual([]);
  expect(state().newDocumentTitle).toBe("");
  expect(state().documentsStore.collectedItems).toHaveLength(3);

  state().createDocumentFromSelection();
  expect(state().documentsStore.documents).toHaveLength(1);
});

test("deleting an item or a document drops every reference to it", () => {
  const { state } = workspaceStore();
  state().collectReply("a", "W1");
  state().toggleCollectedSelection("1001");
  state().deleteCollectedItem("1001");
  expect(state().selectedCollectedIds).toEqual([]);
  expect(state().documentsStore.collectedItems).toEqual([]);

  const stored: WorkspaceDocument = { id: "d", title: "T", sections: [], body: "b", createdAt: 1, updatedAt: 1 };
  state().setDocumentsStore({ collectedItems: [], documents: [stored] });
  state().toggleDocumentExpanded("d");
  state().openDocumentEditor("d");
  state().deleteDocument("d");
  expect(state()).toMatchObject({ expandedDocumentId: null, editingDocumentId: null });
});

test("the editor opens on the body or the sections' text and saves a blank title as the old one", () => {
  const { state } = workspaceStore();
  const noBody: WorkspaceDocument = {
    id: "d",
    title: "Old",
    sections: [{ id: "1", title: "Plan", content: "x" }],
    createdAt: 1,
    updatedAt: 1,
  };
  state().setDocumentsStore({ collectedItems: [], documents: [noBody] });
  state().openDocumentEditor("d");
  expect(state()).toMatchObject({ editingDocumentId: "d", editorTitle: "Old", editorBody: "Plan\n\nx" });
  state().setEditorTitle("   ");
  state().setEditorBody("  edited \n");
  state().saveDocumentEdit();
  expect(state().documentsStore.documents[0]).toEqual({ ...noBody, body: "  edited \n", updatedAt: 1001 });
  expect(state()).toMatchObject({ editingDocumentId: null, editorTitle: "", editorBody: "" });
});
