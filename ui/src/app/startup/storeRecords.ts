// Reading the stored lists at start-up. A load fails as a whole (and the page starts from the
// store's fallback) when the text is not JSON, not of the store's shape, or holds a record the
// views cannot draw: a session needs a text `id`, a text `title` and a list of `messages`.

import type { ChatSession } from "../sessions/chatSession";
import type { AiEditPreset } from "../../chat/presets";
import type { CollectedItem, DocumentsStore, WorkspaceDocument } from "../../workspace/types";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function listOrEmpty(value: unknown, key: string): unknown[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw new Error(`${key} is not a list`);
  return value;
}

/** The sessions of a session store; workspace sessions also get empty blocks and files lists. */
export function readSessions(text: string, workspace: boolean): ChatSession[] {
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new Error("not a list");
  return parsed.map((record: unknown) => {
    if (
      !isRecord(record) ||
      typeof record.id !== "string" ||
      typeof record.title !== "string" ||
      !Array.isArray(record.messages)
    ) {
      throw new Error("unreadable session");
    }
    const model = record.model ?? "";
    if (typeof model !== "string") throw new Error("unreadable session");
    const session = { ...record, model } as ChatSession;
    if (!workspace) return session;
    return {
      ...session,
      workspaceBlocks: listOrEmpty(record.workspaceBlocks, "workspaceBlocks"),
      files: listOrEmpty(record.files, "files"),
    };
  });
}

/** The documents store with exactly its two lists; other top-level keys are dropped. */
export function readDocumentsStore(text: string): DocumentsStore {
  const parsed: unknown = JSON.parse(text);
  if (!isRecord(parsed)) throw new Error("not an object");
  const collectedItems = listOrEmpty(parsed.collectedItems, "collectedItems");
  if (!collectedItems.every(isRecord)) throw new Error("unreadable collected item");
  const documents = listOrEmpty(parsed.documents, "documents");
  if (!documents.every(isRecord)) throw new Error("unreadable document");
  return {
    collectedItems: collectedItems as CollectedItem[],
    documents: documents as WorkspaceDocument[],
  };
}

/** The stored presets, or null for an empty list. */
export function readPresets(text: string): AiEditPreset[] | null {
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new Error("not a list");
  if (parsed.length === 0) return null;
  if (!parsed.every((p) => isRecord(p) && typeof p.id === "string")) throw new Error("unreadable preset");
  return parsed as AiEditPreset[];
}
