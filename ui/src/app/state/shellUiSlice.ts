import { writeClipboardText } from "../../native/clipboard";
import { catalogIds } from "../../runtime/catalog";
import { selectCurrentModel } from "../sessions/sessionSelectors";
import { diagnosticsText, webViewPlatform } from "../settings/diagnostics";
import { setterOf, type AppSlice, type Update } from "../store/slice";

export type SettingsTab = "general" | "support" | "updates";
export type DiagnosticsCopyState = "idle" | "copied" | "failed";

/** The sidebar's rename and delete state, and the settings window with its confirmation. */
export interface ShellUiSlice {
  sessionPendingDelete: string | null;
  setSessionPendingDelete(next: Update<string | null>): void;
  renamingSessionId: string | null;
  setRenamingSessionId(next: Update<string | null>): void;
  renameText: string;
  setRenameText(next: Update<string>): void;
  settingsOpen: boolean;
  setSettingsOpen(next: Update<boolean>): void;
  settingsTab: SettingsTab;
  setSettingsTab(next: Update<SettingsTab>): void;
  clearCacheConfirmOpen: boolean;
  setClearCacheConfirmOpen(next: Update<boolean>): void;
  diagnosticsCopyState: DiagnosticsCopyState;
  setDiagnosticsCopyState(next: Update<DiagnosticsCopyState>): void;
  openSettings(tab?: SettingsTab): void;
  closeSettings(): void;
  showSettingsTab(tab: SettingsTab): void;
  /** "Clear document cache" in the General tab: the question before the cache is emptied. */
  askClearDocumentCache(): void;
  closeClearCacheConfirm(): void;
  /** "Copy diagnostics": the safe status report goes to the clipboard, and the tab says how that went. */
  copyDiagnostics(): Promise<void>;
}

export const createShellUiSlice: AppSlice<ShellUiSlice> = (set, get) => ({
  sessionPendingDelete: null,
  setSessionPendingDelete: setterOf(set, "sessionPendingDelete"),
  renamingSessionId: null,
  setRenamingSessionId: setterOf(set, "renamingSessionId"),
  renameText: "",
  setRenameText: setterOf(set, "renameText"),
  settingsOpen: false,
  setSettingsOpen: setterOf(set, "settingsOpen"),
  settingsTab: "general",
  setSettingsTab: setterOf(set, "settingsTab"),
  clearCacheConfirmOpen: false,
  setClearCacheConfirmOpen: setterOf(set, "clearCacheConfirmOpen"),
  diagnosticsCopyState: "idle",
  setDiagnosticsCopyState: setterOf(set, "diagnosticsCopyState"),
  openSettings: (tab = "general") => set({ settingsTab: tab, settingsOpen: true }),
  closeSettings: () => set({ settingsOpen: false }),
  showSettingsTab: (settingsTab) => set({ settingsTab }),
  askClearDocumentCache: () => set({ clearCacheConfirmOpen: true }),
  closeClearCacheConfirm: () => set({ clearCacheConfirmOpen: false }),
  copyDiagnostics: async () => {
    const app = get();
    const text = diagnosticsText({
      mode: app.mode,
      documentsViewOpen: app.documentsViewOpen,
      ollamaStatus: app.ollamaStatus,
      currentModel: selectCurrentModel(app),
      catalogIds,
      platform: webViewPlatform(),
    });
    try {
      await writeClipboardText(text);
      set({ diagnosticsCopyState: "copied" });
    } catch {
      set({ diagnosticsCopyState: "failed" });
    }
  },
});
