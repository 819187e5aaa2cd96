// Stand-in for the workspace documents feature's slice (see README.md in this folder).

import { setterOf, type AppSlice, type Update } from "../store/slice";

export interface EditingBlock {
  id: string;
  title: string;
  content: string;
}

export interface BlockPreview {
  content: string;
  top: number;
  left: number;
}

export interface WorkspaceSlice {
  documentsViewOpen: boolean;
  setDocumentsViewOpen(next: Update<boolean>): void;
  editingDocumentId: string | null;
  setEditingDocumentId(next: Update<string | null>): void;
  editorTitle: string;
  setEditorTitle(next: Update<string>): void;
  editorBody: string;
  setEditorBody(next: Update<string>): void;
  aiEditOpen: boolean;
  setAiEditOpen(next: Update<boolean>): void;
  aiEditRunning: boolean;
  setAiEditRunning(next: Update<boolean>): void;
  workspacePanelOpen: boolean;
  setWorkspacePanelOpen(next: Update<boolean>): void;
  editingBlock: EditingBlock | null;
  setEditingBlock(next: Update<EditingBlock | null>): void;
  pendingSessionSwitch: string | null;
  setPendingSessionSwitch(next: Update<string | null>): void;
  blockPreview: BlockPreview | null;
  setBlockPreview(next: Update<BlockPreview | null>): void;
  /** Closes the AI-edit panel and forgets its request. */
  resetAiEdit(): void;
}

export const createWorkspaceSlice: AppSlice<WorkspaceSlice> = (set) => ({
  documentsViewOpen: false,
  setDocumentsViewOpen: setterOf(set, "documentsViewOpen"),
  editingDocumentId: null,
  setEditingDocumentId: setterOf(set, "editingDocumentId"),
  editorTitle: "",
  setEditorTitle: setterOf(set, "editorTitle"),
  editorBody: "",
  setEditorBody: setterOf(set, "editorBody"),
  aiEditOpen: false,
  setAiEditOpen: setterOf(set, "aiEditOpen"),
  aiEditRunning: false,
  setAiEditRunning: setterOf(set, "aiEditRunning"),
  workspacePanelOpen: true,
  setWorkspacePanelOpen: setterOf(set, "workspacePanelOpen"),
  editingBlock: null,
  setEditingBlock: setterOf(set, "editingBlock"),
  pendingSessionSwitch: null,
  setPendingSessionSwitch: setterOf(set, "pendingSessionSwitch"),
  blockPreview: null,
  setBlockPreview: setterOf(set, "blockPreview"),
  resetAiEdit: () => set({ aiEditOpen: false, aiEditRunning: false }),
});
