// Where every line of an exported PDF stands: A4 portrait in points, 72 pt margins, the title in
// 18 pt bold and the body in 11 pt, each line's y its baseline measured from the top edge.

export const PAGE_WIDTH = 595.28;
export const PAGE_HEIGHT = 841.89;
export const MARGIN = 72;
export const TEXT_WIDTH = PAGE_WIDTH - 2 * MARGIN;
/** No line's advance may reach below this. */
export const BOTTOM_LIMIT = PAGE_HEIGHT - MARGIN;
export const TITLE_ADVANCE = 22;
export const TITLE_GAP = 12;
export const BODY_ADVANCE = 15;
export const BLANK_ADVANCE = BODY_ADVANCE * 0.55;

/** A tab in an exported line moves the text on to the next multiple of this many characters. */
const TAB_STOP = 4;

export type PdfFontRole = "title" | "body";

export interface PlacedLine {
  /** 1-based. */
  page: number;
  y: number;
  text: string;
  role: PdfFontRole;
}

export type Measure = (text: string, role: PdfFontRole) => number;

const CONTROL = /\p{Cc}/u;

/**
 * The text as the PDF is drawn: tabs expanded to blanks, other control characters left out. The
 * writer ends a string at the first character its font has no glyph for, so a tab or a bell would
 * cut the rest of the line away.
 */
export function printableText(text: string): string {
  if (!CONTROL.test(text)) return text;
  let printable = "";
  let column = 0;
  for (const character of text) {
    if (character === "\t") {
      const blanks = TAB_STOP - (column % TAB_STOP);
      printable += " ".repeat(blanks);
      column += blanks;
    } else if (!CONTROL.test(character)) {
      printable += character;
      column += 1;
    }
  }
  return printable;
}

/** Cuts a word wider than the width between characters (never inside a surrogate pair). */
function cutWord(word: string, width: number, measure: (text: string) => number): string[] {
  const pieces: string[] = [];
  let piece = "";
  for (const character of word) {
    if (piece !== "" && measure(piece + character) > width) {
      pieces.push(piece);
      piece = "";
    }
    piece += character;
  }
  pieces.push(piece);
  return pieces;
}

/** Breaks text between words (at blanks) so each line fits the width; [""] for empty text. */
export function wrapText(text: string, width: number, measure: (text: string) => number): string[] {
  const lines: string[] = [];
  let current: string | null = null;
  for (const word of text.split(" ")) {
    const candidate: string = current === null ? word : `${current} ${word}`;
    if (measure(candidate) <= width) {
      current = candidate;
      continue;
    }
    if (current !== null) lines.push(current);
    const pieces = measure(word) <= width ? [word] : cutWord(word, width, measure);
    lines.push(...pieces.slice(0, -1));
    current = pieces[pieces.length - 1];
  }
  lines.push(current ?? "");
  return lines;
}

export interface PdfLayout {
  lines: PlacedLine[];
  /** Pages started, also one that blank lines began and nothing was drawn on. */
  pages: number;
}

/**
 * The lines of the title and the body lines, placed on pages, as printableText gives them. "---"
 * lines are left out.
 */
export function layoutPdf(title: string, bodyLines: string[], measure: Measure): PdfLayout {
  const placed: PlacedLine[] = [];
  let page = 1;
  let y = MARGIN;
  const place = (text: string, role: PdfFontRole, advance: number) => {
    if (y + advance > BOTTOM_LIMIT) {
      page += 1;
      y = MARGIN;
    }
    placed.push({ page, y, text, role });
    y += advance;
  };
  for (const line of wrapText(printableText(title), TEXT_WIDTH, (text) => measure(text, "title"))) {
    place(line, "title", TITLE_ADVANCE);
  }
  y += TITLE_GAP;
  for (const stored of bodyLines) {
    const line = printableText(stored);
    const trimmed = line.trim();
    if (trimmed === "---") continue;
    if (trimmed === "") {
      y += BLANK_ADVANCE;
      if (y > BOTTOM_LIMIT) {
        page += 1;
        y = MARGIN;
      }
      continue;
    }
    for (const wrapped of wrapText(line, TEXT_WIDTH, (text) => measure(text, "body"))) {
      place(wrapped, "body", BODY_ADVANCE);
    }
  }
  return { lines: placed, pages: page };
}
