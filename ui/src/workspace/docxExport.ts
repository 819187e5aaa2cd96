// The Word document of an export: the title in bold 16 pt, an empty paragraph, then one paragraph
// per body line, with the writer's default styles.

import { Document, Packer, Paragraph, TextRun } from "docx";
import { isRuleLine, type ExportText } from "./exportText";

/** One paragraph: a single run of text, or empty. */
export interface DocxParagraph {
  text: string | null;
  bold?: boolean;
  /** In half-points. */
  size?: number;
}

export function docxParagraphs({ title, lines }: ExportText): DocxParagraph[] {
  const body = lines
    .filter((line) => !isRuleLine(line))
    .map((line): DocxParagraph => ({ text: line.trim() === "" ? null : line }));
  return [{ text: title, bold: true, size: 32 }, { text: null }, ...body];
}

function toParagraph(paragraph: DocxParagraph): Paragraph {
  if (paragraph.text === null) return new Paragraph({});
  return new Paragraph({ children: [new TextRun({ text: paragraph.text, bold: paragraph.bold, size: paragraph.size })] });
}

export async function buildDocx(text: ExportText): Promise<Uint8Array> {
  const document = new Document({ sections: [{ children: docxParagraphs(text).map(toParagraph) }] });
  return new Uint8Array(await Packer.toArrayBuffer(document));
}
