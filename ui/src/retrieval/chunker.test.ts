import { chunkListJson, chunkText, chunkTextInSlices, hasNonBlankChunk, parseChunkList } from "./chunker";

// A text whose character at position i is a letter of i, so a chunk tells where it was cut.
const text = (length: number) => Array.from({ length }, (_, i) => String.fromCharCode(65 + (i % 26))).join("");

test.each([
  [0, []],
  [1000, [[0, 1000]]],
  [1001, [[0, 1000], [850, 1001]]],
  [1850, [[0, 1000], [850, 1850]]],
  [1851, [[0, 1000], [850, 1850], [1700, 1851]]],
])("a text of %i code units is cut into windows %j", (length, windows) => {
  const source = text(length);
  expect(chunkText(source)).toEqual(windows.map(([start, end]) => source.slice(start, end)));
});

test.each([
  // It ends the first window with its high half (positions 999 and 1000)…
  [999, (chunks: string[]) => chunks[0].endsWith("a\uFFFD") && chunks[1].slice(148, 152) === "a😀b"],
  // …or starts the second with its low half (positions 849 and 850).
  [849, (chunks: string[]) => chunks[1].startsWith("\uFFFDb") && chunks[0].slice(848, 852) === "a😀b"],
])("a character outside the BMP at %i across a window edge leaves well-formed chunks of the same lengths", (at, cutAsExpected) => {
  const source = "a".repeat(at) + "😀" + "b".repeat(1100 - at);
  const chunks = chunkText(source);
  expect(chunks.map((chunk) => chunk.length)).toEqual([1000, 252]);
  expect(cutAsExpected(chunks)).toBe(true);
  // What the back end receives survives a round trip through UTF-8.
  for (const chunk of chunks) expect(new TextDecoder().decode(new TextEncoder().encode(chunk))).toBe(chunk);
});

test.each([
  ['["one", 2, "two", null, {"x": "y"}, ""]', ["one", "two", ""]],
  ['{"chunks": ["a"]}', []],
  ["null", []],
  ["[broken", []],
  ['"text"', []],
])("parseChunkList(%s)", (json, expected) => {
  expect(parseChunkList(json)).toEqual(expected);
});

test("a chunk list counts as text only with a chunk that is not blank", () => {
  expect(hasNonBlankChunk([])).toBe(false);
  expect(hasNonBlankChunk([" \n\t", "\f"])).toBe(false);
  expect(hasNonBlankChunk(["  ", "x"])).toBe(true);
});

// Long enough for many slices: the sliced helpers must give exactly what the plain ones give, since
// the chunk list's JSON text is what the index stores.
test.each([
  ["NUL characters", "\u0000".repeat(2_000_000)],
  ["quotes, line ends and control characters", 'say "hi"\r\n\t\u0001\\ '.repeat(150_000)],
  ["characters outside the BMP cut at window edges", "\u{1F600}é".repeat(500_000)],
  ["a lone surrogate", `a\uD800b${"x".repeat(3000)}`],
  ["an empty text", ""],
])("cutting and writing %s in slices gives the same chunks and JSON text", async (_, text) => {
  const chunks = await chunkTextInSlices(text);
  expect(chunks).toEqual(chunkText(text));
  expect(await chunkListJson(chunks)).toBe(JSON.stringify(chunkText(text)));
});
