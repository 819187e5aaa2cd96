import { chatErrorMessage } from "../chat/errors";
import { workspaceStore } from "./testStore";
import type { WorkspaceDocument } from "./types";

const report: WorkspaceDocument = { id: "d", title: "Report", sections: [], body: "Stored body", createdAt: 1, updatedAt: 1 };

/** A store with the report open in AI mode and a model request the test answers by hand. */
function editing() {
  const harness = workspaceStore();
  const answers: { resolve: (text: string) => void; reject: (error: string) => void }[] = [];
  harness.bridge.on("ollama_chat", () => new Promise((resolve, reject) => answers.push({ resolve, reject })));
  const s = harness.state();
  s.setDocumentsStore({ collectedItems: [], documents: [report] });
  s.openDocumentWithAiEdit("d");
  return { ...harness, answers };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

test("Apply sends the editor's unsaved text and shows the cleaned draft", async () => {
  const { state, bridge, answers } = editing();
  expect(state()).toMatchObject({ aiEditOpen: true, aiEditInstruction: "", editingDocumentId: "d" });
  state().setEditorBody("Unsaved text");
  state().setAiEditInstruction("  Shorten ");
  const run = state().runAiEdit();
  expect(state()).toMatchObject({ aiEditRunning: true, aiEditError: null });
  await settle();
  expect(String((bridge.callsOf("ollama_chat")[0].messages as { content: string }[])[0].content)).toContain(
    "Document:\nUnsaved text\n\nInstruction:\nShorten\n",
  );
  answers[0].resolve("Here is the revised document:\n**Short.**");
  await run;
  expect(state()).toMatchObject({ aiEditRunning: false, aiDraft: "Short.", draftView: "draft", aiEditInstruction: "" });
});

test.each([
  ["a blank instruction", (s: ReturnType<typeof editing>) => s.state().setAiEditInstruction("   ")],
  ["a model that is not ready", (s: ReturnType<typeof editing>) => s.store.setState({ installedModels: [] })],
  ["a pending draft", (s: ReturnType<typeof editing>) => s.store.setState({ aiDraft: "" })],
])("nothing is sent with %s", async (_name, arrange) => {
  const harness = editing();
  harness.state().setAiEditInstruction("Shorten");
  arrange(harness);
  await harness.state().runAiEdit();
  expect(harness.bridge.callsOf("ollama_chat")).toEqual([]);
  expect(harness.state().aiEditRunning).toBe(false);
});

test("a failure shows its message and keeps the instruction; typing clears it", async () => {
  const { state, answers } = editing();
  state().setAiEditInstruction("Shorten");
  const run = state().runAiEdit();
  await settle();
  answers[0].reject("Tolvane_ERR:memory_fit");
  await run;
  expect(state()).toMatchObject({ aiEditRunning: false, aiEditError: chatErrorMessage("memory_fit"), aiEditInstruction: "Shorten" });
  state().setAiEditInstruction("Shorten it");
  expect(state().aiEditError).toBeNull();
});

test.each([
  ["Stop generation", (s: ReturnType<typeof editing>["state"]) => s().stopAiEdit(), true],
  ["closing the editor", (s: ReturnType<typeof editing>["state"]) => s().closeDocumentEditor(), false],
])("%s cancels through the back end and drops the late answer without a message", async (_name, leave, stillOpen) => {
  const { state, bridge, answers } = editing();
  state().setAiEditInstruction("Shorten");
  const run = state().runAiEdit();
  await settle();
  leave(state);
  expect(bridge.callsOf("cancel_ollama_chat")).toEqual([{ requestId: "ai-edit-1" }]);
  expect(state().aiEditRunning).toBe(false);
  answers[0].reject("Tolvane_ERR:cancelled");
  await run;
  expect(state()).toMatchObject({ aiEditOpen: stillOpen, aiEditError: null, aiDraft: null });
});

test("the draft replaces the document's body as it is, or becomes a new document", async () => {
  const { state, answers } = editing();
  state().setAiEditInstruction("Shorten");
  let run = state().runAiEdit();
  await settle();
  answers[0].resolve("**Kept** marks");
  await run;
  expect(state().aiDraft).toBe("Kept marks");
  state().setEditorTitle(" Report ");
  state().saveDraftAsNew();
  const [original, draft] = state().documentsStore.documents;
  expect(original).toBe(report);
  expect(draft).toMatchObject({ title: "Report (AI Draft)", docKind: "ai_derived", sections: [], body: "Kept marks" });
  expect(state()).toMatchObject({ editingDocumentId: draft.id, editorTitle: "Report (AI Draft)", aiEditOpen: false, aiDraft: null });

  state().openAiEdit();
  state().setAiEditInstruction("Empty it");
  run = state().runAiEdit();
  await settle();
  answers[1].resolve("Done.");
  await run;
  expect(state().aiDraft).toBe("");
  state().saveDraftAsNew();
  expect(state().documentsStore.documents).toHaveLength(2);
  state().replaceWithDraft();
  expect(state().documentsStore.documents[1].body).toBe("");
  expect(state()).toMatchObject({ editorBody: "", editingDocumentId: draft.id, aiEditOpen: false });
});
