import { ChatHeader } from "./header/ChatHeader";
import { ClearCacheConfirm } from "./settings/ClearCacheConfirm";
import { SettingsModal, SetupWizard } from "./lazyViews";
import { RegionBoundary } from "./RegionBoundary";
import { Sidebar } from "./sidebar/Sidebar";
import {
  NewPromptModal,
  OllamaGate,
  OllamaWebsiteConfirm,
  PromptsManager,
  RemoveModelConfirm,
} from "./slots";
import { useAppStore } from "./store/appStore";
import { Composer } from "../chat/Composer";
import { MessageList } from "../chat/MessageList";
import { FilesSection } from "../files/FilesSection";
import { BlockPreviewPopup } from "../workspace/BlockPreviewPopup";
import { DocumentEditor } from "../workspace/DocumentEditor";
import { DocumentsArea } from "../workspace/DocumentsArea";
import { SaveToWorkspaceMenu } from "../workspace/SaveToWorkspaceMenu";
import { UnsavedBlockEditsConfirm } from "../workspace/UnsavedBlockEditsConfirm";
import { WorkspacePanel } from "../workspace/WorkspacePanel";

const workspaceReplyActions = (index: number, reply: string) => <SaveToWorkspaceMenu index={index} reply={reply} />;

/** The frame of the page: which views are shown when. */
export function AppShell() {
  const workspaceMode = useAppStore((s) => s.mode === "workspace");
  const blocked = useAppStore((s) => s.ollamaStatus === "not-installed" || s.ollamaStatus === "unavailable");
  const setupShown = useAppStore((s) => s.setupStep !== "idle");
  const promptsManagerOpen = useAppStore((s) => s.promptsManagerOpen);
  const newPromptOpen = useAppStore((s) => s.newPromptOpen);
  const ollamaWebsiteConfirmOpen = useAppStore((s) => s.ollamaWebsiteConfirmOpen);
  const settingsOpen = useAppStore((s) => s.settingsOpen);
  const clearCacheConfirmOpen = useAppStore((s) => s.clearCacheConfirmOpen);
  const switchPending = useAppStore((s) => s.pendingSessionSwitch !== null);
  const removalPending = useAppStore((s) => s.modelPendingRemoval !== null);
  const documentsViewOpen = useAppStore((s) => s.documentsViewOpen);
  const editingDocument = useAppStore((s) => s.editingDocumentId !== null);
  const aiEditOpen = useAppStore((s) => s.aiEditOpen);
  const blockPreviewShown = useAppStore((s) => s.blockPreview !== null);
  const sessionKey = useAppStore((s) => `${s.mode}:${s.mode === "quick" ? s.activeQuickChatId : s.activeWorkspaceId}`);
  const documentKey = useAppStore((s) => s.editingDocumentId);
  const dialogsKey = [
    promptsManagerOpen,
    newPromptOpen,
    ollamaWebsiteConfirmOpen,
    settingsOpen,
    clearCacheConfirmOpen,
    switchPending,
    removalPending,
  ].join();

  return (
    <div className="app-shell">
      {setupShown ? (
        <div className="setup-gate">
          <RegionBoundary name="setup wizard">
            <SetupWizard />
          </RegionBoundary>
        </div>
      ) : (
        <>
          <RegionBoundary name="dialogs" resetKey={dialogsKey}>
            {promptsManagerOpen && !newPromptOpen && <PromptsManager />}
            {newPromptOpen && <NewPromptModal />}
            {ollamaWebsiteConfirmOpen && <OllamaWebsiteConfirm />}
            {settingsOpen && <SettingsModal />}
            {clearCacheConfirmOpen && <ClearCacheConfirm />}
            {switchPending && <UnsavedBlockEditsConfirm />}
            {removalPending && <RemoveModelConfirm />}
          </RegionBoundary>
          <RegionBoundary name="sidebar" fallback={<aside className="sidebar" />}>
            <Sidebar />
          </RegionBoundary>
          <main className="chat-main">
            <RegionBoundary name="header" resetKey={sessionKey}>
              <ChatHeader />
            </RegionBoundary>
            {workspaceMode && documentsViewOpen && (
              <RegionBoundary name="documents" resetKey={documentKey}>
                {editingDocument ? (
                  <DocumentEditor />
                ) : blocked ? (
                  <div className="docs-gate-overlay">
                    <OllamaGate />
                  </div>
                ) : (
                  <DocumentsArea />
                )}
              </RegionBoundary>
            )}
            <RegionBoundary name="message list" resetKey={sessionKey}>
              <MessageList
                hidden={documentsViewOpen}
                gate={<OllamaGate />}
                renderWorkspaceReplyActions={workspaceReplyActions}
              />
            </RegionBoundary>
            <RegionBoundary name="composer" resetKey={sessionKey}>
              <Composer hidden={documentsViewOpen} />
            </RegionBoundary>
          </main>
          {workspaceMode && !aiEditOpen && !editingDocument && (
            <RegionBoundary name="workspace panel" resetKey={sessionKey} fallback={<aside className="workspace-panel" />}>
              <WorkspacePanel files={<FilesSection />} />
            </RegionBoundary>
          )}
        </>
      )}
      {blockPreviewShown && (
        <RegionBoundary name="block preview">
          <BlockPreviewPopup />
        </RegionBoundary>
      )}
    </div>
  );
}
