// The workspace feature's part of the page's store: the side panel with its blocks, the Documents
// view, the AI edit, the exports and the menu that saves a reply to the workspace.

import type { AppSlice } from "../app/store/slice";
import { createAiEditSlice, type AiEditSlice } from "./aiEditSlice";
import { createDocumentsSlice, type DocumentsSlice } from "./documentsSlice";
import { createExportSlice, type ExportSlice } from "./exportSlice";
import { createPanelSlice, type PanelSlice } from "./panelSlice";
import { createSaveMenuSlice, type SaveMenuSlice } from "./saveMenuSlice";

export type WorkspaceSlice = PanelSlice & DocumentsSlice & AiEditSlice & ExportSlice & SaveMenuSlice;

export const createWorkspaceSlice: AppSlice<WorkspaceSlice> = (...a) => ({
  ...createPanelSlice(...a),
  ...createDocumentsSlice(...a),
  ...createAiEditSlice(...a),
  ...createExportSlice(...a),
  ...createSaveMenuSlice(...a),
});
