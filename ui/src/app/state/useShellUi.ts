import { useCallback, useRef, useState } from "react";

export type SettingsTab = "general" | "support" | "updates";
export type DiagnosticsCopyState = "idle" | "copied" | "failed";

/** The sidebar's rename and delete state, and the settings window with its confirmation. */
export function useShellUi() {
  const [sessionPendingDelete, setSessionPendingDelete] = useState<string | null>(null);
  const [renamingSessionId, setRenamingSessionId] = useState<string | null>(null);
  const [renameText, setRenameText] = useState("");
  const renameEscaped = useRef(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsTab, setSettingsTab] = useState<SettingsTab>("general");
  const [clearCacheConfirmOpen, setClearCacheConfirmOpen] = useState(false);
  const [diagnosticsCopyState, setDiagnosticsCopyState] = useState<DiagnosticsCopyState>("idle");

  const openSettings = useCallback((tab: SettingsTab = "general") => {
    setSettingsTab(tab);
    setSettingsOpen(true);
  }, []);

  return {
    sessionPendingDelete,
    setSessionPendingDelete,
    renamingSessionId,
    setRenamingSessionId,
    renameText,
    setRenameText,
    renameEscaped,
    settingsOpen,
    setSettingsOpen,
    settingsTab,
    setSettingsTab,
    clearCacheConfirmOpen,
    setClearCacheConfirmOpen,
    diagnosticsCopyState,
    setDiagnosticsCopyState,
    openSettings,
  };
}
