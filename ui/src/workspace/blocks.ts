// Workspace blocks: the notes, task lists and drafts of one workspace session, and the numbers the
// side panel shows for them. Every function returns new values and changes nothing it is given.

import { stripEmphasis } from "../chat/cleanModelText";
import type { ChatSession } from "../app/sessions/chatSession";
import type { BlockType, PanelTab, WorkspaceBlock } from "./types";

export const PANEL_TABS: readonly PanelTab[] = ["note", "tasks", "draft"];

const NEW_TITLES: Record<BlockType, string> = {
  note: "New note",
  tasks: "New tasks",
  draft: "New draft",
  summary: "New summary",
};

const SAVED_TITLES: Record<BlockType, string> = {
  note: "Saved note",
  tasks: "Saved tasks",
  draft: "Saved draft",
  summary: "Saved summary",
};

const DEFAULT_TITLES = new Set([
  ...Object.values(NEW_TITLES),
  ...Object.values(SAVED_TITLES),
  "Assistant response",
]);

/** Titles the page gives by itself; they are never shown and make empty section titles. */
export function isDefaultBlockTitle(title: string): boolean {
  return title !== "" && DEFAULT_TITLES.has(title.trim());
}

export function newEmptyBlock(type: BlockType, now: number): WorkspaceBlock {
  return { id: String(now), type, title: NEW_TITLES[type], content: "", createdAt: now, updatedAt: now };
}

export function blockFromReply(type: BlockType, reply: string, now: number): WorkspaceBlock {
  return {
    id: String(now),
    type,
    title: SAVED_TITLES[type],
    content: stripEmphasis(reply),
    createdAt: now,
    updatedAt: now,
  };
}

/** The session's blocks; a session stored without the list has none. */
export function sessionBlocks(session: ChatSession | null | undefined): WorkspaceBlock[] {
  return (session?.workspaceBlocks as WorkspaceBlock[] | undefined) ?? [];
}

/** The session with its blocks changed and `updatedAt` moved to `now`. */
export function changeBlocks(
  session: ChatSession,
  change: (blocks: WorkspaceBlock[]) => WorkspaceBlock[],
  now: number,
): ChatSession {
  return { ...session, workspaceBlocks: change(sessionBlocks(session)), updatedAt: now };
}

export function appendBlock(block: WorkspaceBlock) {
  return (blocks: WorkspaceBlock[]) => [...blocks, block];
}

export function updateBlock(id: string, title: string, content: string, now: number) {
  return (blocks: WorkspaceBlock[]) =>
    blocks.map((block) => (block.id === id ? { ...block, title, content, updatedAt: now } : block));
}

export function removeBlock(id: string) {
  return (blocks: WorkspaceBlock[]) => blocks.filter((block) => block.id !== id);
}

/** A tab's count as the panel writes it: the number, or "999+" above 999. */
export function tabCountLabel(count: number): string {
  return count > 999 ? "999+" : String(count);
}
