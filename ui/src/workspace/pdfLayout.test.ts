import { BOTTOM_LIMIT, layoutPdf, printableText, TEXT_WIDTH, wrapText, type Measure } from "./pdfLayout";

const byLength = (text: string) => text.length;

test.each([
  ["", 10, [""]],
  ["short", 10, ["short"]],
  ["aaa bbb ccc", 7, ["aaa bbb", "ccc"]],
  ["aaa bbb ccc", 6, ["aaa", "bbb", "ccc"]],
  ["abcdefghijkl", 5, ["abcde", "fghij", "kl"]],
  ["ab abcdefghijkl cd", 5, ["ab", "abcde", "fghij", "kl cd"]],
  ["a  b", 10, ["a  b"]],
  ["  indented", 10, ["  indented"]],
  ["😀😀😀", 4, ["😀😀", "😀"]],
])("wrapText(%j, %i)", (text, width, lines) => {
  expect(wrapText(text, width, byLength)).toEqual(lines);
});

// Fixed-width stand-in metrics: 10 units a character in the title, 5 in the body, so a title line
// holds 45 characters and a body line 90 on the 451.28 wide text column.
const fixed: Measure = (text, role) => text.length * (role === "title" ? 10 : 5);
const words = (count: number, letter = "w") => Array.from({ length: count }, () => letter.repeat(9)).join(" ");

test("the title stands at 72, the body 34 below a one-line title and 22 further below two lines", () => {
  expect(BOTTOM_LIMIT).toBeCloseTo(769.89, 10);
  expect(TEXT_WIDTH).toBeCloseTo(451.28, 10);
  const one = layoutPdf("Report", ["Body"], fixed);
  expect(one.lines).toEqual([
    { page: 1, y: 72, text: "Report", role: "title" },
    { page: 1, y: 106, text: "Body", role: "body" },
  ]);
  const two = layoutPdf(words(5), ["Body"], fixed);
  expect(two.lines.map((l) => [l.role, l.y])).toEqual([
    ["title", 72],
    ["title", 94],
    ["body", 128],
  ]);
});

test("blank lines advance 8.25, rule lines are left out, other lines are drawn untrimmed", () => {
  const { lines } = layoutPdf("T", ["a", "", "  ", " --- ", "b", "---x", "  c"], fixed);
  expect(lines.slice(1).map((l) => [l.text, l.y])).toEqual([
    ["a", 106],
    ["b", 121 + 2 * 8.25],
    ["---x", 136 + 2 * 8.25],
    ["  c", 151 + 2 * 8.25],
  ]);
});

test("a line that would pass 769.89 starts a new page at 72, also inside a wrapped paragraph", () => {
  const single = Array.from({ length: 45 }, (_, i) => `line ${i + 1}`);
  const full = layoutPdf("T", single, fixed);
  const last = full.lines[full.lines.length - 2];
  expect([last.text, last.page, last.y]).toEqual(["line 44", 1, 751]);
  expect(full.lines[full.lines.length - 1]).toMatchObject({ text: "line 45", page: 2, y: 72 });
  expect(full.pages).toBe(2);

  // 43 lines fill the page to y = 751; a paragraph of three wrapped lines then breaks after one.
  const paragraph = layoutPdf("T", [...single.slice(0, 43), words(27)], fixed);
  expect(paragraph.lines.slice(-3).map((l) => [l.page, l.y])).toEqual([
    [1, 751],
    [2, 72],
    [2, 87],
  ]);
});

test("blank lines alone never draw, but passing the limit still begins a page", () => {
  const few = layoutPdf("T", Array(80).fill(""), fixed);
  expect(few.lines).toHaveLength(1);
  expect(few.pages).toBe(1);
  // 106 + 81 × 8.25 = 774.25 passes the limit; the next line stands on page 2 at 72.
  const many = layoutPdf("T", [...Array(81).fill(""), "after"], fixed);
  expect(many.pages).toBe(2);
  expect(many.lines[1]).toMatchObject({ text: "after", page: 2, y: 72 });
});

test.each([
  ["Name:\tValue", "Name:   Value"],
  ["\tlead", "    lead"],
  ["abcd\te", "abcd    e"],
  ["a\t\tb", "a       b"],
  ["😀\tx", "😀   x"],
  ["bell\u0007after", "bellafter"],
  ["crlf\r", "crlf"],
  ["\u001b[0m\u007f\u0085\u009fend", "[0mend"],
  ["no controls — ok", "no controls — ok"],
])("printableText(%j)", (text, printable) => {
  expect(printableText(text)).toBe(printable);
});

test("the title and body lines are laid out as printable text; a line of control characters is blank", () => {
  const { lines } = layoutPdf("A\tB\u0007C", ["x\ty", "\u0007\r", "z"], fixed);
  expect(lines.map((l) => [l.text, l.y])).toEqual([
    ["A   BC", 72],
    ["x   y", 106],
    ["z", 121 + 8.25],
  ]);
});
