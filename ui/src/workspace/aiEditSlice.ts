// The AI edit of the open document: the instruction, the request in flight and the draft it gives,
// kept beside the document's own text until the user keeps, places or drops it.

import { selectModelReady } from "../chat/chatSelectors";
import { selectCurrentModel } from "../app/sessions/sessionSelectors";
import type { AppSlice } from "../app/store/slice";
import { AiEditRequests } from "./aiEditRequests";
import { draftDocument, replaceDocument } from "./documents";

export type DraftView = "original" | "draft";

export interface AiEditSlice {
  aiEditOpen: boolean;
  aiEditInstruction: string;
  /** The cleaned reply; an empty text is a draft too. */
  aiDraft: string | null;
  draftView: DraftView;
  aiEditRunning: boolean;
  aiEditError: string | null;
  aiEditPresetsOpen: boolean;
  /** The request counter and the request in flight; never drawn. */
  aiEditRequests: AiEditRequests;

  /** The editor's "✦ AI": AI mode on the open document, instruction kept. */
  openAiEdit(): void;
  /** The document list's "✦ AI": the document opens in the editor in AI mode with no instruction. */
  openDocumentWithAiEdit(id: string): void;
  setAiEditInstruction(text: string): void;
  toggleAiEditPresets(): void;
  applyAiEditPreset(prompt: string): void;
  /** "+ Add preset": the new-preset form with the instruction as its prompt. */
  addAiEditPreset(): void;
  setDraftView(view: DraftView): void;
  discardAiDraft(): void;
  runAiEdit(): Promise<void>;
  cancelAiEditRequest(): void;
  stopAiEdit(): void;
  resetAiEdit(): void;
  saveDraftAsNew(): void;
  replaceWithDraft(): void;
}

export const createAiEditSlice: AppSlice<AiEditSlice> = (set, get) => ({
  aiEditOpen: false,
  aiEditInstruction: "",
  aiDraft: null,
  draftView: "original",
  aiEditRunning: false,
  aiEditError: null,
  aiEditPresetsOpen: false,
  aiEditRequests: new AiEditRequests(),

  openAiEdit: () => set({ aiEditOpen: true }),

  openDocumentWithAiEdit: (id) => {
    get().openDocumentEditor(id);
    if (get().editingDocumentId === id) set({ aiEditOpen: true, aiEditInstruction: "" });
  },

  setAiEditInstruction: (text) => set({ aiEditInstruction: text, aiEditError: null }),

  toggleAiEditPresets: () => {
    set((s) => ({ aiEditPresetsOpen: !s.aiEditPresetsOpen }));
    get().setNewPromptOpen(false);
  },

  applyAiEditPreset: (prompt) => set({ aiEditInstruction: prompt, aiEditPresetsOpen: false, aiEditError: null }),

  addAiEditPreset: () => {
    const s = get();
    s.openNewPrompt(s.aiEditInstruction.trim());
    set({ aiEditPresetsOpen: true });
  },

  setDraftView: (draftView) => set({ draftView }),

  discardAiDraft: () => set({ aiDraft: null, draftView: "original" }),

  runAiEdit: async () => {
    const s = get();
    const instruction = s.aiEditInstruction.trim();
    if (instruction === "" || !selectModelReady(s) || s.aiEditRunning || s.aiDraft !== null) return;
    set({ aiEditRunning: true, aiEditError: null, aiDraft: null, draftView: "original" });
    const { numCtx, keepAlive } = s.requestOptions();
    const outcome = await s.aiEditRequests.run({
      model: selectCurrentModel(s),
      documentText: s.editorBody,
      instruction,
      numCtx,
      keepAlive,
    });
    if (outcome.kind === "stale") return;
    if (outcome.kind === "failed") {
      set({ aiEditRunning: false, aiEditError: outcome.message });
      return;
    }
    set({ aiEditRunning: false, aiDraft: outcome.draft, draftView: "draft", aiEditPresetsOpen: false, aiEditInstruction: "" });
    get().setNewPromptOpen(false);
  },

  cancelAiEditRequest: () => get().aiEditRequests.cancel(),

  stopAiEdit: () => {
    const { aiEditRequests } = get();
    aiEditRequests.cancel();
    aiEditRequests.invalidate();
    set({ aiEditRunning: false, aiEditError: null });
  },

  resetAiEdit: () => {
    const { aiEditRequests } = get();
    aiEditRequests.cancel();
    aiEditRequests.invalidate();
    set({
      aiEditOpen: false,
      aiEditInstruction: "",
      aiDraft: null,
      draftView: "original",
      aiEditPresetsOpen: false,
      aiEditRunning: false,
      aiEditError: null,
    });
    get().setNewPromptOpen(false);
  },

  saveDraftAsNew: () => {
    const s = get();
    if (!s.aiDraft) return;
    const document = draftDocument(s.editorTitle, s.aiDraft, Date.now());
    s.setDocumentsStore((store) => ({ ...store, documents: [...store.documents, document] }));
    s.resetAiEdit();
    s.openDocumentEditor(document.id);
  },

  replaceWithDraft: () => {
    const s = get();
    const id = s.editingDocumentId;
    const draft = s.aiDraft;
    if (id === null || draft === null) return;
    const now = Date.now();
    s.setDocumentsStore((store) => replaceDocument(store, id, (d) => ({ ...d, body: draft, updatedAt: now })));
    s.setEditorBody(draft);
    s.resetAiEdit();
  },
});
