// What an export writes: the document's title and its text cut into lines.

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
