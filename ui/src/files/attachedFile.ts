import type { AttachedFile } from "./types";

const searchableTypes = new Set(["txt", "md", "pdf"]);

/** The record of a chosen path: its name after the last slash or backslash, its lower-cased extension. */
export function attachedFileFor(path: string, id: number): AttachedFile {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  const type = (dot === -1 ? name : name.slice(dot + 1)).toLowerCase();
  return { id: String(id), name, path, type, importedAt: id };
}

/** A session's attached files as records (a stored list may hold anything). */
export function filesOf(session: { files?: unknown[] } | null | undefined): AttachedFile[] {
  return (session?.files ?? []).filter(
    (file): file is AttachedFile =>
      typeof file === "object" &&
      file !== null &&
      typeof (file as AttachedFile).id === "string" &&
      typeof (file as AttachedFile).path === "string",
  );
}

/** The files a question draws on: text, Markdown and PDF, in attachment order. */
export function searchableFiles(session: { files?: unknown[] } | null | undefined): AttachedFile[] {
  return filesOf(session).filter((file) => searchableTypes.has(file.type));
}
