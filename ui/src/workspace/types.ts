// The records of the workspace: blocks live in their workspace session, collected items and
// documents in the one documents store. Records are open: keys this page does not know are carried
// along whole when a record is saved again.

/** "note", "tasks", "draft" or "summary"; stored records may hold any text. */
export type BlockType = "note" | "tasks" | "draft" | "summary";

/** The three block types the side panel has tabs for. */
export type PanelTab = "note" | "tasks" | "draft";

export interface WorkspaceBlock {
  id: string;
  type: string;
  title: string;
  content: string;
  createdAt: number;
  updatedAt: number;
  [key: string]: unknown;
}

export interface CollectedItem {
  id: string;
  sourceChatId: string;
  sourceBlockId?: string;
  sourceType: string;
  title: string;
  content: string;
  createdAt: number;
  archived?: boolean;
  [key: string]: unknown;
}

export interface DocumentSection {
  id: string;
  title: string;
  content: string;
  [key: string]: unknown;
}

export interface WorkspaceDocument {
  id: string;
  title: string;
  /** Absent only in records written by hand; read as []. */
  sections?: DocumentSection[];
  body?: string;
  createdAt: number;
  updatedAt: number;
  docKind?: string;
  [key: string]: unknown;
}

export interface DocumentsStore {
  collectedItems: CollectedItem[];
  documents: WorkspaceDocument[];
}
