// The page's lexical choice among a file's chunks, used when hybrid selection gives nothing. The
// back end scores with the same stop list and counting rule; only its word characters differ (any
// script there, ASCII letters, digits and the underscore here).

import type { DocChunkRow } from "./types";

export const STOP_WORDS: ReadonlySet<string> = new Set([
  "the", "and", "but", "for", "not", "nor", "yet", "from", "with", "into", "onto", "upon", "about", "are",
  "was", "were", "been", "being", "you", "your", "yours", "they", "them", "their", "this", "that", "these",
  "those", "what", "which", "who", "whom", "whose", "how", "why", "when", "where", "can", "will", "would",
  "could", "should", "does", "did", "has", "have", "had", "any", "all", "just", "only", "than", "then",
  "there", "here",
]);

export const TITLE_MATCH_WEIGHT = 3;

function queryWords(query: string): string[] {
  return query
    .toLowerCase()
    .split(/[^a-z0-9_]+/)
    .filter((word) => word.length > 2 && !STOP_WORDS.has(word));
}

function occurrences(text: string, word: string): number {
  let count = 0;
  for (let at = text.indexOf(word); at !== -1; at = text.indexOf(word, at + word.length)) count += 1;
  return count;
}

/** 1 per non-overlapping occurrence of each query word in the chunk, 3 per word the title contains. */
export function lexicalChunkScore(query: string, chunk: string, sectionTitle?: string | null): number {
  const words = queryWords(query);
  if (words.length === 0) return 0;
  const text = chunk.toLowerCase();
  const title = sectionTitle ? sectionTitle.toLowerCase() : null;
  let score = 0;
  for (const word of words) {
    score += occurrences(text, word);
    if (title !== null && title.includes(word)) score += TITLE_MATCH_WEIGHT;
  }
  return score;
}

/** The n best-scoring chunks in document order; a file of n chunks or fewer is returned whole. */
export function selectTopChunks(
  query: string,
  chunks: readonly string[],
  n: number,
  rows?: readonly DocChunkRow[] | null,
): string[] {
  if (chunks.length <= n) return [...chunks];
  const scored = chunks.map((chunk, position) => ({
    position,
    score: lexicalChunkScore(query, chunk, rows?.[position]?.section_title),
  }));
  scored.sort((a, b) => b.score - a.score || a.position - b.position);
  return scored
    .slice(0, n)
    .sort((a, b) => a.position - b.position)
    .map(({ position }) => chunks[position]);
}
