import { newEmptyBlock } from "./blocks";
import {
  bodyFromSections,
  collectedFromBlock,
  collectedFromReply,
  defaultDocumentTitle,
  documentFromSelection,
  documentKindLabel,
  documentText,
  draftDocument,
  editedDocument,
  removeCollectedItem,
  setArchived,
  toggleSelection,
} from "./documents";
import type { CollectedItem, DocumentsStore, WorkspaceDocument } from "./types";

const block = (id: string, title: string, content: string) => ({ ...newEmptyBlock("note", Number(id)), title, content });

test("collecting keeps cleaned copies; the same block twice gives two items", () => {
  const source = block("5", "## **Plan**", "Use `npm ci` and *wait*");
  const first = collectedFromBlock(source, "W1", 10);
  const second = collectedFromBlock(source, "W1", 11);
  expect(first).toEqual({
    id: "10",
    sourceChatId: "W1",
    sourceBlockId: "5",
    sourceType: "note",
    title: "Plan",
    content: "Use npm ci and wait",
    createdAt: 10,
  });
  expect(second.id).toBe("11");
  expect(source.title).toBe("## **Plan**");

  const reply = collectedFromReply("> **Answer** here", "W2", 12);
  expect(reply).toEqual({
    id: "12",
    sourceChatId: "W2",
    sourceType: "assistant-message",
    title: "Assistant response",
    content: "Answer here",
    createdAt: 12,
  });
  expect("sourceBlockId" in reply).toBe(false);
});

test("picking toggles in order, so C, A, B number 1, 2, 3", () => {
  let selected: string[] = [];
  for (const id of ["C", "A", "B"]) selected = toggleSelection(selected, id);
  expect(selected).toEqual(["C", "A", "B"]);
  expect(toggleSelection(selected, "A")).toEqual(["C", "B"]);
  expect(toggleSelection(["C", "B"], "A")).toEqual(["C", "B", "A"]);
});

const items: CollectedItem[] = [
  collectedFromBlock(block("1", "Plan", "x"), "W", 1),
  collectedFromReply("reply text", "W", 2),
  collectedFromBlock(block("3", "New note", "note text"), "W", 3),
  { ...collectedFromBlock(block("4", "", "untitled body"), "W", 4), archived: true },
];

test.each([
  [["1"], "Plan\n\nx", ["Plan"]],
  [["2", "3"], "reply text\n\nnote text", ["", ""]],
  [["3", "1", "2"], "note text\n\nPlan\n\nx\n\nreply text", ["", "Plan", ""]],
  [["4"], "Untitled\n\nuntitled body", ["Untitled"]],
  [["gone", "1"], "Untitled\n\n\n\nPlan\n\nx", ["Untitled", "Plan"]],
])("a document from %j has the body %j", (selected, body, titles) => {
  const document = documentFromSelection(items, selected, "  Report ", 1000);
  expect(document).not.toBeNull();
  expect(document!.title).toBe("Report");
  expect(document!.body).toBe(body);
  expect(document!.sections!.map((s) => s.title)).toEqual(titles);
  expect(document!.sections!.map((s) => s.id)).toEqual(selected.map((_, i) => String(1000 + i)));
  expect(document).toMatchObject({ id: "1000", createdAt: 1000, updatedAt: 1000 });
  expect(document!.docKind).toBeUndefined();
});

test("an empty selection makes nothing; a blank title becomes the dated default", () => {
  expect(documentFromSelection(items, [], "x", 1)).toBeNull();
  const now = Date.UTC(2026, 11, 17, 12);
  expect(documentFromSelection(items, ["1"], "   ", now)!.title).toBe(
    `Document ${new Date(now).toLocaleDateString()}`,
  );
  expect(defaultDocumentTitle(now)).toMatch(/^Document \S/);
});

test("archiving, restoring and deleting touch only that item", () => {
  const store: DocumentsStore = { collectedItems: items, documents: [] };
  const archived = setArchived(store, "1", true);
  expect(archived.collectedItems[0].archived).toBe(true);
  expect(archived.collectedItems[1]).toBe(items[1]);
  expect(setArchived(archived, "1", false).collectedItems[0].archived).toBe(false);
  expect(removeCollectedItem(store, "2").collectedItems.map((i) => i.id)).toEqual(["1", "3", "4"]);
});

const stored: WorkspaceDocument = {
  id: "50",
  title: "Old",
  sections: [
    { id: "50", title: "Intro", content: "a" },
    { id: "51", title: "", content: "b" },
  ],
  createdAt: 50,
  updatedAt: 50,
};

test("a document's text is its body, else built from its sections", () => {
  expect(documentText(stored)).toBe("Intro\n\na\n\nb");
  expect(documentText({ ...stored, body: "" })).toBe("");
  expect(documentText({ ...stored, sections: undefined })).toBe("");
  expect(bodyFromSections([])).toBe("");
});

test("a hand edit keeps the old title for a blank one and the body untrimmed", () => {
  expect(editedDocument(stored, "   ", "  body \n", 60)).toEqual({ ...stored, body: "  body \n", updatedAt: 60 });
  expect(editedDocument(stored, " New ", "b", 61).title).toBe("New");
  expect(documentKindLabel(editedDocument(stored, "", "b", 61))).toBe("2 sections");
});

test("an AI draft kept as new is marked and titled after the document", () => {
  expect(draftDocument(" Report ", "**Bold** text", 70)).toEqual({
    id: "70",
    title: "Report (AI Draft)",
    docKind: "ai_derived",
    sections: [],
    body: "Bold text",
    createdAt: 70,
    updatedAt: 70,
  });
  expect(draftDocument("  ", "x", 71).title).toBe("Document (AI Draft)");
});

test.each([
  [{ docKind: "ai_derived", sections: [] }, "AI Draft"],
  [{ sections: [{ id: "1", title: "", content: "" }] }, "1 section"],
  [{ sections: [] }, "0 sections"],
  [{ sections: undefined }, "0 sections"],
])("a document %o is labelled %j", (fields, label) => {
  expect(documentKindLabel({ ...stored, ...fields })).toBe(label);
});
