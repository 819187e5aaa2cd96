// Collected items and documents: pieces of blocks and replies gathered into one pool, and documents
// assembled from them in the order they were picked. Every function returns new values.

import { stripMarkdown } from "../chat/cleanModelText";
import { isDefaultBlockTitle } from "./blocks";
import type { CollectedItem, DocumentSection, DocumentsStore, WorkspaceBlock, WorkspaceDocument } from "./types";

export const REPLY_SOURCE_TYPE = "assistant-message";

export function collectedFromBlock(block: WorkspaceBlock, sessionId: string, now: number): CollectedItem {
  return {
    id: String(now),
    sourceChatId: sessionId,
    sourceBlockId: block.id,
    sourceType: block.type,
    title: stripMarkdown(block.title),
    content: stripMarkdown(block.content),
    createdAt: now,
  };
}

export function collectedFromReply(reply: string, sessionId: string, now: number): CollectedItem {
  return {
    id: String(now),
    sourceChatId: sessionId,
    sourceType: REPLY_SOURCE_TYPE,
    title: "Assistant response",
    content: stripMarkdown(reply),
    createdAt: now,
  };
}

/** Removes the id from the picked ids, or picks it last. */
export function toggleSelection(selected: string[], id: string): string[] {
  return selected.includes(id) ? selected.filter((s) => s !== id) : [...selected, id];
}

export function setArchived(store: DocumentsStore, id: string, archived: boolean): DocumentsStore {
  return {
    ...store,
    collectedItems: store.collectedItems.map((item) => (item.id === id ? { ...item, archived } : item)),
  };
}

export function removeCollectedItem(store: DocumentsStore, id: string): DocumentsStore {
  return { ...store, collectedItems: store.collectedItems.filter((item) => item.id !== id) };
}

export function isArchived(item: CollectedItem): boolean {
  return item.archived === true;
}

/** A document's text built from its sections: "title\n\ncontent" per section, two line feeds between. */
export function bodyFromSections(sections: DocumentSection[] | undefined): string {
  return (sections ?? [])
    .map((section) => (section.title ? `${section.title}\n\n${section.content}` : section.content))
    .join("\n\n");
}

/** The document's text: its body, or the text of its sections when the record has no body. */
export function documentText(document: WorkspaceDocument): string {
  return typeof document.body === "string" ? document.body : bodyFromSections(document.sections);
}

export function defaultDocumentTitle(now: number): string {
  return `Document ${new Date(now).toLocaleDateString()}`;
}

/** The document assembled from the picked items in the order they were picked; null for none. */
export function documentFromSelection(
  items: CollectedItem[],
  selected: string[],
  titleText: string,
  now: number,
): WorkspaceDocument | null {
  if (selected.length === 0) return null;
  const sections = selected.map((id, index): DocumentSection => {
    const item = items.find((candidate) => candidate.id === id);
    const title =
      item && (item.sourceType === REPLY_SOURCE_TYPE || isDefaultBlockTitle(item.title ?? ""))
        ? ""
        : item?.title || "Untitled";
    return { id: String(now + index), title, content: item?.content ?? "" };
  });
  const title = titleText.trim() || defaultDocumentTitle(now);
  return { id: String(now), title, sections, body: bodyFromSections(sections), createdAt: now, updatedAt: now };
}

/** The document after a hand edit: a blank title keeps the old one; the body is taken as typed. */
export function editedDocument(
  document: WorkspaceDocument,
  titleText: string,
  body: string,
  now: number,
): WorkspaceDocument {
  return { ...document, title: titleText.trim() || document.title, body, updatedAt: now };
}

/** An AI draft kept as a document of its own, beside the one it was made from. */
export function draftDocument(editorTitle: string, draft: string, now: number): WorkspaceDocument {
  return {
    id: String(now),
    title: `${editorTitle.trim() || "Document"} (AI Draft)`,
    docKind: "ai_derived",
    sections: [],
    body: stripMarkdown(draft),
    createdAt: now,
    updatedAt: now,
  };
}

export function replaceDocument(
  store: DocumentsStore,
  id: string,
  change: (document: WorkspaceDocument) => WorkspaceDocument,
): DocumentsStore {
  return { ...store, documents: store.documents.map((document) => (document.id === id ? change(document) : document)) };
}

/** What a document's header says of its origin: "AI Draft", or its number of sections. */
export function documentKindLabel(document: WorkspaceDocument): string {
  if (document.docKind === "ai_derived") return "AI Draft";
  const count = document.sections?.length ?? 0;
  return `${count} ${count === 1 ? "section" : "sections"}`;
}
