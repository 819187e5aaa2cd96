import { lexicalChunkScore, selectTopChunks, STOP_WORDS, TITLE_MATCH_WEIGHT } from "./lexical";
import type { DocChunkRow } from "./types";
import sharedTable from "../../../tests/shared/lexical_score_cases.json";

// The back end's tests read the same table: both sides must give these scores.
interface ScoreCase {
  note: string;
  query: string;
  chunk: string;
  title: string | null;
  score: number;
  /** The page's score where its ASCII-only word characters differ by design. */
  pageScore?: number;
}
const table = sharedTable as { stopWords: string[]; titleMatchWeight: number; cases: ScoreCase[] };

test("the stop list and title weight are the back end's", () => {
  expect([...STOP_WORDS]).toEqual(table.stopWords);
  expect(TITLE_MATCH_WEIGHT).toBe(table.titleMatchWeight);
});

test.each(table.cases)("$note", ({ query, chunk, title, score, pageScore }) => {
  expect(lexicalChunkScore(query, chunk, title)).toBe(pageScore ?? score);
});

const row = (title: string | null): DocChunkRow => ({ chunk_text: "", page_start: null, page_end: null, section_title: title });

describe("selectTopChunks", () => {
  const chunks = ["intro", "tax one", "nothing", "tax tax", "more", "tax", "end"];

  test("picks the best n and returns them in document order", () => {
    expect(selectTopChunks("tax", chunks, 2)).toEqual(["tax one", "tax tax"]);
  });

  test("equal scores keep the earlier chunk; a question without words gives the first n", () => {
    expect(selectTopChunks("tax", chunks, 3)).toEqual(["tax one", "tax tax", "tax"]);
    expect(selectTopChunks("is it the", chunks, 6)).toEqual(chunks.slice(0, 6));
  });

  test("a file of n chunks or fewer comes back whole", () => {
    expect(selectTopChunks("zzz", chunks.slice(0, 6), 6)).toEqual(chunks.slice(0, 6));
  });

  test("section titles of the rows count by position", () => {
    const rows = [row(null), row(null), row("Taxes"), row(null)];
    expect(selectTopChunks("tax", chunks, 1, rows)).toEqual(["nothing"]);
  });
});
