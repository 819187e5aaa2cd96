// The workspace side panel: the current session's blocks, the block editor, the hover preview and
// the question asked when a session switch would leave an open editor.

import { hoverPreview, previewPosition } from "../app/hoverPreview";
import { selectCurrentSession } from "../app/sessions/sessionSelectors";
import { setterOf, type AppSlice, type Update } from "../app/store/slice";
import {
  appendBlock,
  blockFromReply,
  changeBlocks,
  newEmptyBlock,
  removeBlock,
  sessionBlocks,
  updateBlock,
} from "./blocks";
import type { BlockType, PanelTab, WorkspaceBlock } from "./types";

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

export type UnsavedBlockEditsChoice = "stay" | "save" | "discard";

export interface PanelSlice {
  blockTab: PanelTab;
  setBlockTab(tab: PanelTab): void;
  editingBlock: EditingBlock | null;
  setEditingBlock(next: Update<EditingBlock | null>): void;
  /** Typing in the block editor. */
  editBlockContent(content: string): void;
  blockEditorExpanded: boolean;
  toggleBlockEditorExpanded(): void;
  newEmptyBlockId: string | null;
  workspacePanelOpen: boolean;
  setWorkspacePanelOpen(next: Update<boolean>): void;
  toggleWorkspacePanel(): void;
  pendingSessionSwitch: string | null;
  setPendingSessionSwitch(next: Update<string | null>): void;
  blockPreview: BlockPreview | null;
  setBlockPreview(next: Update<BlockPreview | null>): void;

  createEmptyBlock(type: BlockType): void;
  saveReplyAsBlock(type: BlockType, reply: string): void;
  updateBlock(id: string, title: string, content: string): void;
  deleteBlock(id: string): void;
  openBlockEditor(id: string): void;
  saveBlockEditor(): void;
  cancelBlockEditor(): void;
  showBlockPreview(content: string, element: { top: number; right: number }): void;
  hideBlockPreview(): void;
  keepBlockPreview(): void;
  closeBlockPreview(): void;
  resolveUnsavedBlockEdits(choice: UnsavedBlockEditsChoice): void;
}

export const createPanelSlice: AppSlice<PanelSlice> = (set, get) => {
  /** Changes the current session's blocks and moves its time; false without a current session. */
  const changeCurrentBlocks = (change: (blocks: WorkspaceBlock[]) => WorkspaceBlock[], now = Date.now()) => {
    const s = get();
    const session = selectCurrentSession(s);
    if (!session) return false;
    s.updateSessionEverywhere(session.id, (record) => changeBlocks(record, change, now));
    return true;
  };

  const closeEditor = () => set({ editingBlock: null, blockEditorExpanded: false });

  const preview = hoverPreview<BlockPreview>((blockPreview) => set({ blockPreview }));

  return {
    blockTab: "note",
    setBlockTab: (blockTab) => set({ blockTab }),
    editingBlock: null,
    setEditingBlock: setterOf(set, "editingBlock"),
    editBlockContent: (content) => set((s) => (s.editingBlock ? { editingBlock: { ...s.editingBlock, content } } : s)),
    blockEditorExpanded: false,
    toggleBlockEditorExpanded: () => set((s) => ({ blockEditorExpanded: !s.blockEditorExpanded })),
    newEmptyBlockId: null,
    workspacePanelOpen: true,
    setWorkspacePanelOpen: setterOf(set, "workspacePanelOpen"),
    toggleWorkspacePanel: () =>
      set((s) => (s.workspacePanelOpen ? { workspacePanelOpen: false, blockEditorExpanded: false } : { workspacePanelOpen: true })),
    pendingSessionSwitch: null,
    setPendingSessionSwitch: setterOf(set, "pendingSessionSwitch"),
    blockPreview: null,
    setBlockPreview: setterOf(set, "blockPreview"),

    createEmptyBlock: (type) => {
      const now = Date.now();
      const block = newEmptyBlock(type, now);
      if (!changeCurrentBlocks(appendBlock(block), now)) return;
      set({
        newEmptyBlockId: block.id,
        editingBlock: { id: block.id, title: block.title, content: block.content },
        blockEditorExpanded: false,
        workspacePanelOpen: true,
      });
    },

    saveReplyAsBlock: (type, reply) => {
      const now = Date.now();
      changeCurrentBlocks(appendBlock(blockFromReply(type, reply, now)), now);
    },

    updateBlock: (id, title, content) => {
      const now = Date.now();
      changeCurrentBlocks(updateBlock(id, title, content, now), now);
    },

    deleteBlock: (id) => changeCurrentBlocks(removeBlock(id)),

    openBlockEditor: (id) => {
      const block = sessionBlocks(selectCurrentSession(get())).find((b) => b.id === id);
      if (!block) return;
      set({
        newEmptyBlockId: null,
        editingBlock: { id: block.id, title: block.title, content: block.content },
        blockEditorExpanded: false,
        workspacePanelOpen: true,
      });
    },

    saveBlockEditor: () => {
      const { editingBlock, newEmptyBlockId } = get();
      if (!editingBlock) return;
      get().updateBlock(editingBlock.id, editingBlock.title, editingBlock.content);
      if (newEmptyBlockId === editingBlock.id) set({ newEmptyBlockId: null });
      closeEditor();
    },

    cancelBlockEditor: () => {
      const { editingBlock, newEmptyBlockId } = get();
      if (!editingBlock) return;
      if (newEmptyBlockId === editingBlock.id) {
        get().deleteBlock(editingBlock.id);
        set({ newEmptyBlockId: null });
      }
      closeEditor();
    },

    showBlockPreview: (content, element) => {
      const trimmed = content.trim();
      if (trimmed === "") return;
      const position = previewPosition(element, { width: window.innerWidth, height: window.innerHeight });
      preview.show(() => ({ content: trimmed, ...position }));
    },
    hideBlockPreview: preview.hide,
    keepBlockPreview: preview.keep,
    closeBlockPreview: preview.close,

    resolveUnsavedBlockEdits: (choice) => {
      const s = get();
      const pending = s.pendingSessionSwitch;
      if (choice === "stay" || pending === null || !s.editingBlock) {
        set({ pendingSessionSwitch: null });
        return;
      }
      const block = s.editingBlock;
      if (choice === "save") {
        s.updateBlock(block.id, block.title, block.content);
        if (s.newEmptyBlockId === block.id) set({ newEmptyBlockId: null });
      } else if (s.newEmptyBlockId === block.id) {
        s.deleteBlock(block.id);
        set({ newEmptyBlockId: null });
      }
      closeEditor();
      s.selectSession(pending);
      s.setComposerText("");
      set({ pendingSessionSwitch: null });
    },
  };
};
