// Exports of documents from their "Export ▾" menu, and the error line each may leave.

import type { AppSlice } from "../app/store/slice";
import { EXPORT_FAILED_MESSAGE, exportDocument, type ExportFormat } from "./exportFile";
import { exportText } from "./exportText";

export interface ExportSlice {
  exportMenuDocId: string | null;
  toggleExportMenu(id: string): void;
  closeExportMenu(): void;
  /** Document id to its error line. */
  exportErrors: Record<string, string>;
  exportDocx(id: string): Promise<void>;
  exportPdf(id: string): Promise<void>;
}

export const createExportSlice: AppSlice<ExportSlice> = (set, get) => {
  const run = async (id: string, format: ExportFormat) => {
    set({ exportMenuDocId: null });
    const document = get().documentsStore.documents.find((d) => d.id === id);
    if (!document) return;
    set((s) => {
      if (!(id in s.exportErrors)) return s;
      const { [id]: _dropped, ...rest } = s.exportErrors;
      return { exportErrors: rest };
    });
    const outcome = await exportDocument(exportText(document), format);
    if (outcome === "failed") set((s) => ({ exportErrors: { ...s.exportErrors, [id]: EXPORT_FAILED_MESSAGE } }));
  };

  return {
    exportMenuDocId: null,
    toggleExportMenu: (id) => set((s) => ({ exportMenuDocId: s.exportMenuDocId === id ? null : id })),
    closeExportMenu: () => set({ exportMenuDocId: null }),
    exportErrors: {},
    exportDocx: (id) => run(id, "docx"),
    exportPdf: (id) => run(id, "pdf"),
  };
};
