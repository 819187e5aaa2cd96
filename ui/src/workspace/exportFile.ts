// One export of a document: the native save dialog, opened in the folder of the last export or the
// default export folder, then the bytes built by the page and written by the back end.

import { invokeCommand } from "../native/bridge";
import { saveFileDialog } from "../native/dialogs";
import { joinPath, parentFolder } from "../native/paths";
import { loadPdfFonts } from "./pdfFonts";
import { exportFileName, type ExportText } from "./exportText";

export type ExportFormat = "docx" | "pdf";

export const LAST_EXPORT_DIR_KEY = "tolvane-last-export-dir";
export const EXPORT_FAILED_MESSAGE = "Export failed. Please try again.";

// The writers are loaded with the first export, so they do not weigh on the page's start.
const FORMATS: Record<
  ExportFormat,
  { dialogTitle: string; filterName: string; failure: string; build: (text: ExportText) => Promise<Uint8Array> }
> = {
  docx: {
    dialogTitle: "Export Document",
    filterName: "Word Document",
    failure: "DOCX export failed:",
    build: async (text) => (await import("./docxExport")).buildDocx(text),
  },
  pdf: {
    dialogTitle: "Export as PDF",
    filterName: "PDF Document",
    failure: "PDF export failed:",
    build: async (text) => {
      const [{ buildPdf }, fonts] = await Promise.all([import("./pdfExport"), loadPdfFonts()]);
      return buildPdf(text, fonts);
    },
  },
};

function storedExportFolder(): string | null {
  try {
    return localStorage.getItem(LAST_EXPORT_DIR_KEY);
  } catch {
    return null;
  }
}

/** The path the save dialog proposes: the file name in the last export folder, else the default one. */
export async function exportDefaultPath(fileName: string): Promise<string> {
  const folder = await invokeCommand<string>("prepare_export_dir", { preferredDir: storedExportFolder() });
  return joinPath(folder, fileName);
}

export async function rememberExportFolder(chosenPath: string): Promise<void> {
  try {
    localStorage.setItem(LAST_EXPORT_DIR_KEY, await parentFolder(chosenPath));
  } catch (error) {
    console.debug("Could not remember export folder:", error);
  }
}

/** "written", "cancelled" (the dialog was closed: no failure) or "failed" (already logged). */
export async function exportDocument(
  text: ExportText,
  format: ExportFormat,
): Promise<"written" | "cancelled" | "failed"> {
  const { dialogTitle, filterName, failure, build } = FORMATS[format];
  let path: string | null;
  try {
    const defaultPath = await exportDefaultPath(exportFileName(text.title, format));
    path = await saveFileDialog({ title: dialogTitle, defaultPath, filters: [{ name: filterName, extensions: [format] }] });
    if (path === null) return "cancelled";
    const bytes = await build(text);
    await invokeCommand<null>("write_binary_file", { path, data: bytes });
  } catch (error) {
    console.error(failure, error);
    return "failed";
  }
  await rememberExportFolder(path);
  return "written";
}
