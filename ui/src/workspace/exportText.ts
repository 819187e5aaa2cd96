// What an export writes: the document's title and its text cut into lines, and the name of its file.

import { documentText } from "./documents";
import type { WorkspaceDocument } from "./types";

export interface ExportText {
  title: string;
  lines: string[];
}

export function exportText(document: WorkspaceDocument): ExportText {
  return { title: document.title, lines: documentText(document).split("\n") };
}

/** A body line that only separates parts; neither file shows it. */
export function isRuleLine(line: string): boolean {
  return line.trim() === "---";
}

/** The longest file name the file system holds, in bytes of UTF-8. */
const FILE_NAME_MAX_BYTES = 255;

const utf8 = new TextEncoder();

/**
 * The file name the save dialog proposes: the title and the extension. A "/" or a control character
 * (a tab or a line feed among them) would make the name a path or an unreadable name, so each
 * becomes a "-". A name longer than the file system holds could not be saved as proposed, so a long
 * title is cut, after its last whole character that still leaves room for the extension.
 */
export function exportFileName(title: string, extension: string): string {
  const suffix = `.${extension}`;
  let room = FILE_NAME_MAX_BYTES - utf8.encode(suffix).length;
  let stem = "";
  // Iterating by code point keeps a surrogate pair, and so the UTF-8 sequence it makes, whole.
  for (const character of title.replace(/[/\p{Cc}]/gu, "-")) {
    room -= utf8.encode(character).length;
    if (room < 0) break;
    stem += character;
  }
  return stem + suffix;
}
