// The text of a PDF for indexing and for a question: native text first, whole-document OCR when
// that gave none. Every failure is folded into the outcome.

import { invokeCommand } from "../native/bridge";

export type PdfTextOutcome =
  | { kind: "text"; text: string; page_count: number }
  | { kind: "index"; text: string; page_count: number }
  | { kind: "no_text"; page_count: number }
  | { kind: "failed"; error: unknown };

interface PdfTextResult {
  text: string;
  page_count: number;
}

export async function extractPdfText(path: string): Promise<PdfTextOutcome> {
  try {
    const result = await invokeCommand<PdfTextResult>("extract_pdf_text", { path });
    if (result.text.trim() !== "") return { kind: "text", text: result.text, page_count: result.page_count };
    return { kind: "no_text", page_count: result.page_count };
  } catch (error) {
    return { kind: "failed", error };
  }
}

export async function pdfTextWithOcrFallback(outcome: PdfTextOutcome, path: string): Promise<PdfTextOutcome> {
  if (outcome.kind === "text") return { kind: "index", text: outcome.text, page_count: outcome.page_count };
  if (outcome.kind !== "no_text") return outcome;
  console.warn("[Tolvane ocr] native extract returned no_text — attempting OCR", path);
  try {
    const text = await invokeCommand<string>("ocr_pdf_pages", { path });
    if (text.trim() !== "") {
      console.warn(`[Tolvane ocr] OCR succeeded — ${text.length} chars extracted`);
      return { kind: "index", text, page_count: outcome.page_count };
    }
    console.warn("[Tolvane ocr] OCR command succeeded but returned empty text — falling back to no_text");
    return { kind: "no_text", page_count: outcome.page_count };
  } catch (error) {
    // A cancelled job, or recognised text beyond what is indexed, is a failure the file's row shows,
    // not a document without text.
    const reason = String(error);
    if (reason.includes("indexing_cancelled") || reason.startsWith("Too large to index"))
      return { kind: "failed", error };
    console.warn("[Tolvane ocr] OCR command threw - bundled OCR runtime unavailable or broken:", error);
    return { kind: "no_text", page_count: outcome.page_count };
  }
}
