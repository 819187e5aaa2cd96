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

/**
 * The file name the save dialog proposes: the title and the extension. A "/" or a control character
 * (a tab or a line feed among them) would make the name a path or an unreadable name, so each
 * becomes a "-".
 */
export function exportFileName(title: string, extension: string): string {
  return `${title.replace(/[/\p{Cc}]/gu, "-")}.${extension}`;
}
