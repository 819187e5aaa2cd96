// Reading the stored lists at start-up. A load fails as a whole (and the page starts from the
// store's fallback, keeping the file aside) when the text is not JSON, not of the store's shape, or
// holds a record that a view or action would throw on: a record where a list of records is due, a
// field of a type they cannot use, or no value where they need one. Fields nobody reads, and keys
// the page does not know, pass as they are.

import type { ChatSession } from "../sessions/chatSession";
import type { AiEditPreset } from "../../chat/presets";
import type { CollectedItem, DocumentsStore, WorkspaceDocument } from "../../workspace/types";

type Check = (value: unknown) => boolean;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isText: Check = (value) => typeof value === "string";
const isBoolean: Check = (value) => typeof value === "boolean";
const absent = (value: unknown) => value === undefined || value === null;
const optional =
  (check: Check): Check =>
  (value) =>
    absent(value) || check(value);
const listOf =
  (check: Check): Check =>
  (value) =>
    Array.isArray(value) && value.every(check);
const recordWith =
  (fields: Record<string, Check>): Check =>
  (value) =>
    isRecord(value) && Object.entries(fields).every(([key, check]) => check(value[key]));

// A field the views cannot do without is required; every other field they use is checked when present.
const isMessage = recordWith({ role: isText, content: isText });
const sessionFields = {
  id: isText,
  title: isText,
  model: optional(isText),
  messages: listOf(isMessage),
  thinkEnabled: optional(isBoolean),
};
const isQuickChat = recordWith(sessionFields);
const isBlock = recordWith({ id: optional(isText), type: optional(isText), title: isText, content: isText });
// A file entry that is no record, or has no text id and path, is passed over by the files section.
const isAttachedFile: Check = (value) =>
  !isRecord(value) ||
  recordWith({ id: optional(isText), name: optional(isText), path: optional(isText), type: optional(isText) })(value);
const isWorkspaceChat = recordWith({
  ...sessionFields,
  workspaceBlocks: optional(listOf(isBlock)),
  files: optional(listOf(isAttachedFile)),
});
const isCollectedItem = recordWith({
  id: optional(isText),
  sourceType: optional(isText),
  title: optional(isText),
  content: optional(isText),
  archived: optional(isBoolean),
});
const isSection = recordWith({ id: optional(isText), title: optional(isText), content: optional(isText) });
const isDocument = recordWith({
  id: optional(isText),
  title: optional(isText),
  sections: optional(listOf(isSection)),
  body: optional(isText),
  docKind: optional(isText),
});
const isPreset = recordWith({ id: isText, title: optional(isText), prompt: isText });

function listOrEmpty(value: unknown, key: string): unknown[] {
  if (absent(value)) return [];
  if (!Array.isArray(value)) throw new Error(`${key} is not a list`);
  return value;
}

/** The sessions of a session store; workspace sessions also get empty blocks and files lists. */
export function readSessions(text: string, workspace: boolean): ChatSession[] {
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new Error("not a list");
  if (!parsed.every(workspace ? isWorkspaceChat : isQuickChat)) throw new Error("unreadable session");
  return parsed.map((record: Record<string, unknown>) => {
    const session = { ...record, model: record.model ?? "" } as ChatSession;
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
  if (!collectedItems.every(isCollectedItem)) throw new Error("unreadable collected item");
  const documents = listOrEmpty(parsed.documents, "documents");
  if (!documents.every(isDocument)) throw new Error("unreadable document");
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
  if (!parsed.every(isPreset)) throw new Error("unreadable preset");
  return parsed as AiEditPreset[];
}
