import {
  composeFileContext,
  ExcerptBudget,
  FILE_CONTEXT_BUDGET,
  packExcerpts,
  TRUNCATION_MARKER,
} from "./fileContext";
import type { ChunkExcerpt } from "./types";

describe("the excerpt budget", () => {
  test("8,000 and 7,000 characters: the second body is cut to 4,000 plus the marker, then it is spent", () => {
    const budget = new ExcerptBudget();
    budget.add("a.txt", "a".repeat(8000));
    expect(budget.exhausted).toBe(false);
    budget.add("b.md", "b".repeat(7000));
    expect(budget.blocks[0]).toBe(`File: a.txt\nContent:\n${"a".repeat(8000)}`);
    expect(budget.blocks[1]).toBe(`File: b.md\nContent:\n${"b".repeat(4000)}\n[truncated]`);
    expect(budget.exhausted).toBe(true);
  });

  test("a body exactly as long as the room left is whole, without a marker", () => {
    const budget = new ExcerptBudget();
    budget.add("a", "x".repeat(FILE_CONTEXT_BUDGET - 5));
    budget.add("b", "12345");
    expect(budget.blocks[1]).toBe("File: b\nContent:\n12345");
    expect(budget.exhausted).toBe(true);
  });

  test("a cut through a character outside the BMP stays well-formed", () => {
    const budget = new ExcerptBudget();
    budget.add("a", "x".repeat(FILE_CONTEXT_BUDGET - 1) + "😀");
    expect(budget.blocks[0].endsWith(`x\uFFFD${TRUNCATION_MARKER}`)).toBe(true);
    expect(budget.blocks[0].isWellFormed()).toBe(true);
  });
});

const excerpt = (text: string, max: number): ChunkExcerpt => ({
  text,
  page_start: 1,
  page_end: 1,
  section_title: null,
  chunk_count: 1,
  has_neighbor: false,
  debug_max_hybrid: max,
  debug_min_hybrid: 0,
});

test("excerpts pack by their best score, ties in answer order", () => {
  const answer = [excerpt("first", 1.2), excerpt("second", 4.5), excerpt("third", 4.5)];
  const { packed, moved } = packExcerpts(answer);
  expect(packed.map((e) => e.text)).toEqual(["second", "third", "first"]);
  expect(moved).toBe(true);
  expect(packExcerpts([excerpt("a", 3), excerpt("b", 3)]).moved).toBe(false);
});

test.each([
  [false, ""],
  [true, "[Answer language]\nAnswer in German.\n\n"],
])("the composed user content (translation attempted: %s)", (translationAttempted, languageLines) => {
  const content = composeFileContext({
    blocks: ["File: a\nContent:\none", "File: b\nContent:\ntwo"],
    typedText: "Was steht drin?",
    instruction: "Answer in German.",
    translationAttempted,
  });
  expect(content).toBe(
    "[Workspace file context]\n" +
      "Use the following files as source material.\n" +
      "If the user asks for exact text, quotes, or specific phrases, return them verbatim — do not translate, paraphrase, summarize, or add formatting that is not present in the original.\n" +
      "\n" +
      "File: a\nContent:\none\n\nFile: b\nContent:\ntwo\n" +
      "\n" +
      languageLines +
      "[User request]\n" +
      "Was steht drin?",
  );
});
