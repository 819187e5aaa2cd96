// The PDF of an export, drawn with Liberation Sans, which has Helvetica's widths: the layout stays
// that of Helvetica while Latin, Greek and Cyrillic letters beyond Helvetica's own set come out
// readable (the standard Helvetica of PDF readers cannot show them). CJK text has no glyphs in it.

import { jsPDF } from "jspdf";
import { layoutPdf, MARGIN, type PdfFontRole } from "./pdfLayout";
import type { ExportText } from "./exportText";

/** The TrueType files of Liberation Sans regular and bold. */
export interface PdfFonts {
  regular: Uint8Array;
  bold: Uint8Array;
}

const FAMILY = "LiberationSans";

/** The bytes as a binary string, the form the writer's virtual file system keeps fonts in. */
function binaryString(bytes: Uint8Array): string {
  let text = "";
  for (let start = 0; start < bytes.length; start += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(start, start + 0x8000));
  }
  return text;
}

function addFonts(pdf: jsPDF, fonts: PdfFonts): void {
  pdf.addFileToVFS(`${FAMILY}-Regular.ttf`, binaryString(fonts.regular));
  pdf.addFont(`${FAMILY}-Regular.ttf`, FAMILY, "normal");
  pdf.addFileToVFS(`${FAMILY}-Bold.ttf`, binaryString(fonts.bold));
  pdf.addFont(`${FAMILY}-Bold.ttf`, FAMILY, "bold");
}

function useFont(pdf: jsPDF, role: PdfFontRole): void {
  pdf.setFont(FAMILY, role === "title" ? "bold" : "normal");
  pdf.setFontSize(role === "title" ? 18 : 11);
}

export function buildPdf({ title, lines }: ExportText, fonts: PdfFonts): Uint8Array {
  const pdf = new jsPDF({ unit: "pt", format: "a4", orientation: "portrait", compress: true });
  addFonts(pdf, fonts);
  const layout = layoutPdf(title, lines, (text, role) => {
    useFont(pdf, role);
    return pdf.getTextWidth(text);
  });
  for (let page = 2; page <= layout.pages; page += 1) pdf.addPage();
  for (const line of layout.lines) {
    pdf.setPage(line.page);
    useFont(pdf, line.role);
    pdf.text(line.text, MARGIN, line.y);
  }
  return new Uint8Array(pdf.output("arraybuffer"));
}
