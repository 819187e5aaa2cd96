// The Documents view: the pool of collected items, the picked items, the document list and the
// plain document editor. The items and documents themselves live in the stored documents store.

import { setterOf, type AppSlice, type Update } from "../app/store/slice";
import {
  collectedFromBlock,
  collectedFromReply,
  documentFromSelection,
  documentText,
  editedDocument,
  removeCollectedItem,
  replaceDocument,
  setArchived,
  toggleSelection,
} from "./documents";
import type { WorkspaceBlock } from "./types";

export interface DocumentsSlice {
  documentsViewOpen: boolean;
  setDocumentsViewOpen(next: Update<boolean>): void;
  /** The header's "Documents" button. */
  toggleDocumentsView(): void;
  selectedCollectedIds: string[];
  newDocumentTitle: string;
  setNewDocumentTitle(title: string): void;
  archivedOpen: boolean;
  toggleArchivedOpen(): void;
  expandedDocumentId: string | null;
  toggleDocumentExpanded(id: string): void;
  editingDocumentId: string | null;
  setEditingDocumentId(next: Update<string | null>): void;
  editorTitle: string;
  setEditorTitle(next: Update<string>): void;
  editorBody: string;
  setEditorBody(next: Update<string>): void;

  collectBlock(block: WorkspaceBlock, sessionId: string): void;
  collectReply(reply: string, sessionId: string): void;
  toggleCollectedSelection(id: string): void;
  clearCollectedSelection(): void;
  archiveCollectedItem(id: string): void;
  restoreCollectedItem(id: string): void;
  deleteCollectedItem(id: string): void;
  createDocumentFromSelection(): void;
  deleteDocument(id: string): void;
  openDocumentEditor(id: string): void;
  saveDocumentEdit(): void;
  cancelDocumentEdit(): void;
  closeDocumentEditor(): void;
}

export const createDocumentsSlice: AppSlice<DocumentsSlice> = (set, get) => {
  const leaveSelection = (id: string) =>
    set((s) => (s.selectedCollectedIds.includes(id) ? { selectedCollectedIds: s.selectedCollectedIds.filter((x) => x !== id) } : s));

  return {
    documentsViewOpen: false,
    setDocumentsViewOpen: setterOf(set, "documentsViewOpen"),
    toggleDocumentsView: () => set((s) => ({ documentsViewOpen: !s.documentsViewOpen })),
    selectedCollectedIds: [],
    newDocumentTitle: "",
    setNewDocumentTitle: (newDocumentTitle) => set({ newDocumentTitle }),
    archivedOpen: false,
    toggleArchivedOpen: () => set((s) => ({ archivedOpen: !s.archivedOpen })),
    expandedDocumentId: null,
    toggleDocumentExpanded: (id) => set((s) => ({ expandedDocumentId: s.expandedDocumentId === id ? null : id })),
    editingDocumentId: null,
    setEditingDocumentId: setterOf(set, "editingDocumentId"),
    editorTitle: "",
    setEditorTitle: setterOf(set, "editorTitle"),
    editorBody: "",
    setEditorBody: setterOf(set, "editorBody"),

    collectBlock: (block, sessionId) => {
      const item = collectedFromBlock(block, sessionId, Date.now());
      get().setDocumentsStore((store) => ({ ...store, collectedItems: [...store.collectedItems, item] }));
    },

    collectReply: (reply, sessionId) => {
      const item = collectedFromReply(reply, sessionId, Date.now());
      get().setDocumentsStore((store) => ({ ...store, collectedItems: [...store.collectedItems, item] }));
    },

    toggleCollectedSelection: (id) => set((s) => ({ selectedCollectedIds: toggleSelection(s.selectedCollectedIds, id) })),
    clearCollectedSelection: () => set({ selectedCollectedIds: [] }),

    archiveCollectedItem: (id) => {
      get().setDocumentsStore((store) => setArchived(store, id, true));
      leaveSelection(id);
    },

    restoreCollectedItem: (id) => get().setDocumentsStore((store) => setArchived(store, id, false)),

    deleteCollectedItem: (id) => {
      get().setDocumentsStore((store) => removeCollectedItem(store, id));
      leaveSelection(id);
    },

    createDocumentFromSelection: () => {
      const s = get();
      const document = documentFromSelection(
        s.documentsStore.collectedItems,
        s.selectedCollectedIds,
        s.newDocumentTitle,
        Date.now(),
      );
      if (!document) return;
      s.setDocumentsStore((store) => ({ ...store, documents: [...store.documents, document] }));
      set({ selectedCollectedIds: [], newDocumentTitle: "" });
    },

    deleteDocument: (id) => {
      get().setDocumentsStore((store) => ({ ...store, documents: store.documents.filter((d) => d.id !== id) }));
      set((s) => ({
        expandedDocumentId: s.expandedDocumentId === id ? null : s.expandedDocumentId,
        editingDocumentId: s.editingDocumentId === id ? null : s.editingDocumentId,
      }));
    },

    openDocumentEditor: (id) => {
      const document = get().documentsStore.documents.find((d) => d.id === id);
      if (!document) return;
      set({ editingDocumentId: id, editorTitle: document.title, editorBody: documentText(document) });
    },

    saveDocumentEdit: () => {
      const s = get();
      const id = s.editingDocumentId;
      if (id === null) return;
      const now = Date.now();
      s.setDocumentsStore((store) => replaceDocument(store, id, (d) => editedDocument(d, s.editorTitle, s.editorBody, now)));
      s.closeDocumentEditor();
    },

    cancelDocumentEdit: () => get().closeDocumentEditor(),

    closeDocumentEditor: () => {
      set({ editingDocumentId: null, editorTitle: "", editorBody: "" });
      get().resetAiEdit();
    },
  };
};
