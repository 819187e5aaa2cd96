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
  return [...windows(text)];
}

function* windows(text: string): Generator<string> {
  let start = 0;
  while (start < text.length) {
    const end = Math.min(start + CHUNK_WINDOW, text.length);
    yield text.slice(start, end).toWellFormed();
    if (end === text.length) return;
    start += CHUNK_WINDOW - CHUNK_OVERLAP;
  }
}

/**
 * A text at the size limit makes some twenty thousand chunks, and its chunk list's JSON text can be
 * a hundred megabytes (a NUL character is written as six): done in one go, either stops the window
 * from drawing for seconds. The two helpers below do the same work in slices of about this long,
 * giving the thread back between them.
 */
const SLICE_MS = 25;

async function inSlices<T>(items: Iterable<T>, each: (item: T) => void): Promise<void> {
  let sliceStart = performance.now();
  for (const item of items) {
    each(item);
    if (performance.now() - sliceStart < SLICE_MS) continue;
    await new Promise((resolve) => setTimeout(resolve, 0));
    sliceStart = performance.now();
  }
}

/** The chunks of `chunkText`, cut in slices. */
export async function chunkTextInSlices(text: string): Promise<string[]> {
  const chunks: string[] = [];
  await inSlices(windows(text), (chunk) => chunks.push(chunk));
  return chunks;
}

/** The JSON text of a chunk list, the same as `JSON.stringify(chunks)`, written in slices. */
export async function chunkListJson(chunks: readonly string[]): Promise<string> {
  const items: string[] = [];
  await inSlices(chunks, (chunk) => items.push(JSON.stringify(chunk)));
  return `[${items.join(",")}]`;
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
