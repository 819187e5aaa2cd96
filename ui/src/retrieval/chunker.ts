// The only place where a document's text is cut into chunks, with the helpers that test and read
// chunk lists. Lengths and positions are UTF-16 code units, the units of the page's strings.

export const CHUNK_WINDOW = 1000;
export const CHUNK_OVERLAP = 150;

/**
 * Windows of 1,000 code units starting every 850; the last ends at the text's end. A window edge
 * may fall between the two halves of a character outside the Basic Multilingual Plane: each chunk
 * is made well-formed (a lone half becomes U+FFFD, one code unit), since the back end accepts only
 * valid UTF-8.
 */
export function chunkText(text: string): string[] {
  const chunks: string[] = [];
  let start = 0;
  while (start < text.length) {
    const end = Math.min(start + CHUNK_WINDOW, text.length);
    chunks.push(text.slice(start, end).toWellFormed());
    if (end === text.length) break;
    start += CHUNK_WINDOW - CHUNK_OVERLAP;
  }
  return chunks;
}

/** True when the text has a character other than white space. */
export function hasText(text: string): boolean {
  return text.trim() !== "";
}

export function hasNonBlankChunk(chunks: readonly string[]): boolean {
  return chunks.some(hasText);
}

/** The texts of the JSON array in a stored chunk list; anything else reads as no chunks. */
export function parseChunkList(chunksJson: string): string[] {
  let value: unknown;
  try {
    value = JSON.parse(chunksJson);
  } catch {
    return [];
  }
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}
