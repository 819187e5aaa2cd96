// Models often answer with Markdown emphasis, an announcing first line and a closing remark although
// they are asked for plain text. These functions remove that noise; text inside fenced code is never
// touched, because there the marks are content.

const fencePattern = /```[\s\S]*?```/g;

/** Applies `clean` to every piece of the text outside fenced code and joins the pieces again. */
function outsideFences(text: string, clean: (piece: string) => string): string {
  let result = "";
  let last = 0;
  for (const match of text.matchAll(fencePattern)) {
    result += clean(text.slice(last, match.index)) + match[0];
    last = match.index + match[0].length;
  }
  return result + clean(text.slice(last));
}

const emphasisPatterns = [
  /\*\*\*(.+?)\*\*\*/g,
  /___(.+?)___/g,
  /\*\*(.+?)\*\*/g,
  /__(.+?)__/g,
  /\*(?!\s)(.+?)(?<!\s)\*/g,
  /_(?!\s)(.+?)(?<!\s)_/g,
];

export function stripEmphasis(text: string): string {
  return outsideFences(text, (piece) => emphasisPatterns.reduce((acc, pattern) => acc.replace(pattern, "$1"), piece));
}

export function stripMarkdown(text: string): string {
  if (text === "") return text;
  return outsideFences(stripEmphasis(text), (piece) =>
    piece
      .split("\n")
      .map((line) => line.replace(/^\s{0,3}#{1,6}\s+/, "").replace(/^\s{0,3}>\s?/, ""))
      .join("\n")
      .replace(/`([^`\n]+?)`/g, "$1"),
  );
}

const preamblePatterns = [
  /^here (is|'s) (the )?(revised|edited) (document|text|version|draft)[:.]?$/i,
  /^(revised|edited) (document|text|version|draft)[:.]?$/i,
];

const closingLinePatterns = [
  /^(the (document|text|draft|edit(ed)? (document|text|version))|this (document|text|draft|version|edit|result)|the (result|version|edit)|it) (is|has been|was|'s)( now)?( been)? ?(ready|prepared|finished|complete(d)?|polished|improved|cleaner|clearer|done|edited|revised|updated|finalized)( (for|to) (export|use|share|review|publish|submission))?[.!]?$/i,
  /^(task|edit|change(s)?) (is |has been )?(complete|completed|done|finished|applied|made)[.!]?$/i,
  /^(done|finished|all done)[.!]?$/i,
  /^i (have|'?ve) (edited|revised|updated|polished|finalized|applied|made|finished|reviewed|completed|cleaned[ -]?up) (the|this|your)\b/i,
  /^(let me know if|feel free to|hope (this|that) helps|i hope (this|that) helps)\b/i,
  /^(ready|prepared) (for|to) (export|use|share|review|publish)[.!]?$/i,
];

const closingSentencePatterns = [
  /^(the |this |it |your )[^.!?\n]{0,160}\bis now\b[^.!?\n]{0,100}\bfor\s+(export|exporting|use|share|sharing|review|reviewing|publish|publishing|publication|submission|reading|distribution|posting|print|printing|release|delivery|you)\b[^.!?\n]{0,30}[.!]?$/i,
  /^(the |this |that |it |your )[^.!?\n]{0,80}\b(is|has been|was|'?s)\b[^.!?\n]{0,20}\b(ready|prepared|suitable|set|finalized|polished|tightened|formatted|cleaned[ -]?up)\b[^.!?\n]{0,20}\b(for|to)\s+(export|use|share|review|publish|publication|submission|reading|distribution|posting|print|printing|release|you)\b[^.!?\n]{0,30}[.!]?$/i,
  /^(all (requested )?(edits|changes)|the requested (edits|changes)|all changes) have been (made|applied|completed)\b[^.!?\n]{0,30}[.!]?$/i,
];

const lastSentenceSplit = /^(.*[.!?])\s+([^.!?\n]+[.!?]?)$/;

const isBlank = (line: string) => line.trim() === "";

/** Removes up to two leading lines that only announce the revised text. */
export function stripLeadingPreamble(text: string): string {
  if (text === "") return text;
  let lines = text.split("\n");
  for (let round = 0; round < 2; round += 1) {
    const index = lines.findIndex((line) => !isBlank(line));
    if (index < 0) return "";
    const line = lines[index].trim();
    if (line.length > 80 || !preamblePatterns.some((pattern) => pattern.test(line))) break;
    lines = lines.slice(index + 1);
  }
  return lines.join("\n");
}

/** Removes up to four closing lines or last sentences that only comment on the work done. */
export function stripTrailingChatter(text: string): string {
  if (text === "") return text;
  const lines = text.trimEnd().split("\n");
  for (let round = 0; round < 4; round += 1) {
    while (lines.length > 0 && isBlank(lines[lines.length - 1])) lines.pop();
    if (lines.length === 0) break;
    const last = lines[lines.length - 1].trim();
    if (closingLinePatterns.some((pattern) => pattern.test(last))) {
      lines.pop();
      continue;
    }
    const split = lastSentenceSplit.exec(last);
    const sentence = split?.[2].trim();
    if (
      split &&
      sentence !== undefined &&
      [...closingLinePatterns, ...closingSentencePatterns].some((pattern) => pattern.test(sentence))
    ) {
      lines[lines.length - 1] = split[1].trimEnd();
      continue;
    }
    break;
  }
  return lines.join("\n").trimEnd();
}
