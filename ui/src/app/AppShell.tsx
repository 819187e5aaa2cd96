import { useApp } from "./AppContext";
import { ChatHeader } from "./header/ChatHeader";
import { ClearCacheConfirm } from "./settings/ClearCacheConfirm";
import { SettingsModal } from "./settings/SettingsModal";
import { Sidebar } from "./sidebar/Sidebar";
import {
  BlockPreviewPopup,
  Composer,
  DocumentEditor,
  DocumentsArea,
  MessageList,
  NewPromptModal,
  OllamaGate,
  OllamaWebsiteConfirm,
  PromptsManager,
  RemoveModelConfirm,
  SetupWizard,
  UnsavedBlockEditsConfirm,
  WorkspacePanel,
} from "./slots";

/** The frame of the page: which views are shown when. */
export function AppShell() {
  const app = useApp();
  const workspaceMode = app.mode === "workspace";
  const blocked = app.ollamaStatus === "not-installed" || app.ollamaStatus === "unavailable";

  return (
    <div className="app-shell">
      {app.setupStep !== "idle" ? (
        <div className="setup-gate">
          <SetupWizard />
        </div>
      ) : (
        <>
          {app.promptsManagerOpen && !app.newPromptOpen && <PromptsManager />}
          {app.newPromptOpen && <NewPromptModal />}
          {app.ollamaWebsiteConfirmOpen && <OllamaWebsiteConfirm />}
          {app.settingsOpen && <SettingsModal />}
          {app.clearCacheConfirmOpen && <ClearCacheConfirm />}
          {app.pendingSessionSwitch !== null && <UnsavedBlockEditsConfirm />}
          {app.modelPendingRemoval !== null && <RemoveModelConfirm />}
          <Sidebar />
          <main className="chat-main">
            <ChatHeader />
            {workspaceMode &&
              app.documentsViewOpen &&
              (app.editingDocumentId !== null ? (
                <DocumentEditor />
              ) : blocked ? (
                <div className="docs-gate-overlay">
                  <OllamaGate />
                </div>
              ) : (
                <DocumentsArea />
              ))}
            <MessageList hidden={app.documentsViewOpen} />
            <Composer hidden={app.documentsViewOpen} />
          </main>
          {workspaceMode && !app.aiEditOpen && app.editingDocumentId === null && (
            <WorkspacePanel />
          )}
        </>
      )}
      {app.blockPreview !== null && <BlockPreviewPopup />}
    </div>
  );
}
