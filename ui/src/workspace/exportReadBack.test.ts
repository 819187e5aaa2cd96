// @vitest-environment node
// The exported files read back by real readers: LibreOffice converts the DOCX to text, Poppler
// reads the PDF's text, pages and fonts.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildDocx } from "./docxExport";
import { buildPdf } from "./pdfExport";
import type { ExportText } from "./exportText";

const FONT_DIR = "/usr/share/fonts/truetype/liberation2";
const fonts = {
  regular: new Uint8Array(readFileSync(join(FONT_DIR, "LiberationSans-Regular.ttf"))),
  bold: new Uint8Array(readFileSync(join(FONT_DIR, "LiberationSans-Bold.ttf"))),
};

const paragraph = Array.from({ length: 40 }, (_, i) => `słowo${i}`).join(" ");
const filler = Array.from({ length: 45 }, (_, i) => `Filler line ${i + 1}`);
const text: ExportText = {
  title: "Łódź — Ελληνικά и Русский",
  lines: [
    "Zażółć gęślą jaźń",
    "",
    "Καλημέρα κόσμε",
    " --- ",
    "Съешь же ещё этих мягких французских булок",
    paragraph,
    ...filler,
    "Last line on page two",
  ],
};

let folder: string;
beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), "export-read-back-"));
});
afterAll(() => rmSync(folder, { recursive: true, force: true }));

const run = (program: string, args: string[]) => execFileSync(program, args, { encoding: "utf8", timeout: 120_000 });

test("LibreOffice reads back the DOCX's title, an empty line and the body without rule lines", async () => {
  const file = join(folder, "export.docx");
  writeFileSync(file, await buildDocx(text));
  run("soffice", [
    `-env:UserInstallation=file://${join(folder, "office-profile")}`,
    "--headless",
    "--convert-to",
    "txt:Text (encoded):UTF8",
    "--outdir",
    folder,
    file,
  ]);
  const lines = readFileSync(join(folder, "export.txt"), "utf8").replace(/^\uFEFF/, "").split(/\r?\n/);
  while (lines[lines.length - 1] === "") lines.pop();
  expect(lines).toEqual([text.title, "", ...text.lines.filter((line) => line.trim() !== "---")]);
}, 120_000);

test("Poppler reads back the PDF's lines, wrapping and page break in Liberation Sans", () => {
  const file = join(folder, "export.pdf");
  const bytes = buildPdf(text, fonts);
  writeFileSync(file, bytes);
  // The fonts go in as subsets of the glyphs used, not as the whole files.
  expect(bytes.length).toBeLessThan(fonts.regular.length / 2);
  const info = run("pdfinfo", [file]);
  expect(info).toMatch(/^Pages:\s+2$/m);
  expect(info).toMatch(/^Page size:\s+595\.28 x 841\.89 pts \(A4\)$/m);
  // Regular and bold, both embedded with their Unicode maps; the standard fonts stay unused.
  expect(run("pdffonts", [file]).match(/^LiberationSans\s+CID TrueType\s+Identity-H\s+yes\s+\w+\s+yes/gm)).toHaveLength(2);

  const pages = run("pdftotext", ["-enc", "UTF-8", file, "-"]).split("\f");
  const linesOf = (page: string) => page.split("\n").filter((line) => line.trim() !== "");
  const first = linesOf(pages[0]);
  expect(first.slice(0, 4)).toEqual([text.title, "Zażółć gęślą jaźń", "Καλημέρα κόσμε", text.lines[4]]);
  expect(pages[0]).not.toContain("---");
  const wrapped = first.filter((line) => line.startsWith("słowo") || /^\S*słowo/.test(line));
  expect(wrapped.length).toBeGreaterThan(1);
  expect(wrapped.join(" ")).toBe(paragraph);
  expect(linesOf(pages[1])).toContain("Last line on page two");
  expect(first).not.toContain("Last line on page two");
});

test("Poppler reads tabs as blanks and no line is cut at a control character", () => {
  const file = join(folder, "controls.pdf");
  const controls: ExportText = {
    title: "Tabs\tTitle",
    lines: ["Name:\tValue", "\tstarts with a tab", "bell\u0007after", "carriage return\r", "\u001b[1mescaped\u007f end"],
  };
  writeFileSync(file, buildPdf(controls, fonts));
  const read = run("pdftotext", ["-layout", "-enc", "UTF-8", file, "-"])
    .split("\n")
    .filter((line) => line.trim() !== "")
    .map((line) => line.replace(/\s+/g, " ").trim());
  expect(read).toEqual(["Tabs Title", "Name: Value", "starts with a tab", "bellafter", "carriage return", "[1mescaped end"]);
  // A tab stands for four blanks: the line that begins with one is indented by their width.
  const left = (word: string) => Number(run("pdftotext", ["-bbox", file, "-"]).match(new RegExp(`xMin="([\\d.]+)"[^>]*>${word}<`))![1]);
  expect(left("Name:")).toBeCloseTo(72, 0);
  expect(left("starts") - left("Name:")).toBeCloseTo(4 * 0.278 * 11, 0);
});
