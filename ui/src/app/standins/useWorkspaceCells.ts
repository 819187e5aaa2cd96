// Stand-in for the workspace documents feature's page state (see README.md in this folder).

import { useCallback, useState } from "react";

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

export function useWorkspaceCells() {
  const [documentsViewOpen, setDocumentsViewOpen] = useState(false);
  const [editingDocumentId, setEditingDocumentId] = useState<string | null>(null);
  const [editorTitle, setEditorTitle] = useState("");
  const [editorBody, setEditorBody] = useState("");
  const [aiEditOpen, setAiEditOpen] = useState(false);
  const [aiEditRunning, setAiEditRunning] = useState(false);
  const [workspacePanelOpen, setWorkspacePanelOpen] = useState(true);
  const [editingBlock, setEditingBlock] = useState<EditingBlock | null>(null);
  const [pendingSessionSwitch, setPendingSessionSwitch] = useState<string | null>(null);
  const [blockPreview, setBlockPreview] = useState<BlockPreview | null>(null);

  /** Closes the AI-edit panel and forgets its request. */
  const resetAiEdit = useCallback(() => {
    setAiEditOpen(false);
    setAiEditRunning(false);
  }, []);

  return {
    documentsViewOpen,
    setDocumentsViewOpen,
    editingDocumentId,
    setEditingDocumentId,
    editorTitle,
    setEditorTitle,
    editorBody,
    setEditorBody,
    aiEditOpen,
    setAiEditOpen,
    aiEditRunning,
    setAiEditRunning,
    workspacePanelOpen,
    setWorkspacePanelOpen,
    editingBlock,
    setEditingBlock,
    pendingSessionSwitch,
    setPendingSessionSwitch,
    blockPreview,
    setBlockPreview,
    resetAiEdit,
  };
}
