// How the excerpts of a workspace question's files become the text sent to the model in place of
// the bare question. Lengths are UTF-16 code units.

import type { ChunkExcerpt } from "./types";

export const FILE_CONTEXT_BUDGET = 12000;
export const FILE_CONTEXT_TOP_N = 6;
export const EXCERPT_SEPARATOR = "\n---\n";
export const TRUNCATION_MARKER = "\n[truncated]";

const PREAMBLE = [
  "[Workspace file context]",
  "Use the following files as source material.",
  "If the user asks for exact text, quotes, or specific phrases, return them verbatim — do not translate, paraphrase, summarize, or add formatting that is not present in the original.",
];

/**
 * Excerpts of the whole question so far, within the budget. A body longer than the room left is cut
 * and marked; the cut is made well-formed, so a character split by it cannot spoil the request.
 */
export class ExcerptBudget {
  private used = 0;
  readonly blocks: string[] = [];

  get exhausted(): boolean {
    return this.used >= FILE_CONTEXT_BUDGET;
  }

  add(name: string, body: string): void {
    const room = FILE_CONTEXT_BUDGET - this.used;
    const kept = body.length > room ? body.slice(0, room).toWellFormed() + TRUNCATION_MARKER : body;
    this.blocks.push(`File: ${name}\nContent:\n${kept}`);
    this.used += kept.length;
  }
}

/** Hybrid excerpts ordered by their best score (stable), and whether that moved any. */
export function packExcerpts(excerpts: readonly ChunkExcerpt[]): { packed: ChunkExcerpt[]; moved: boolean } {
  const packed = [...excerpts].sort((a, b) => b.debug_max_hybrid - a.debug_max_hybrid);
  return { packed, moved: packed.some((excerpt, i) => excerpt !== excerpts[i]) };
}

export function joinExcerpts(texts: readonly string[]): string {
  return texts.join(EXCERPT_SEPARATOR);
}

export interface FileContextParts {
  blocks: readonly string[];
  typedText: string;
  instruction: string;
  translationAttempted: boolean;
}

/** The user content for the model: the fixed lines, the files' blocks and the typed request. */
export function composeFileContext({ blocks, typedText, instruction, translationAttempted }: FileContextParts): string {
  return [
    ...PREAMBLE,
    "",
    blocks.join("\n\n"),
    "",
    ...(translationAttempted ? ["[Answer language]", instruction, ""] : []),
    "[User request]",
    typedText,
  ].join("\n");
}
