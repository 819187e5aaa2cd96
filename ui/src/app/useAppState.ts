import { useSessionActions } from "./sessions/useSessionActions";
import { useSessionState } from "./sessions/useSessionState";
import { useSettings } from "./settings/useSettings";
import { useUpdates } from "./settings/useUpdates";
import { useChatCells } from "./standins/useChatCells";
import { useIndexingCells } from "./standins/useIndexingCells";
import { useRuntimeCells } from "./standins/useRuntimeCells";
import { useWorkspaceCells } from "./standins/useWorkspaceCells";
import { useShellUi } from "./state/useShellUi";
import { useStoreState } from "./state/useStoreState";

/** All of the page's state: one hook per feature, merged into the one value of the app context. */
export function useAppState() {
  const sessions = useSessionState();
  const stores = useStoreState(sessions.quickChats, sessions.workspaceChats);
  const runtime = useRuntimeCells();
  const chat = useChatCells();
  const workspace = useWorkspaceCells();
  const indexing = useIndexingCells();
  const shellUi = useShellUi();
  const settings = useSettings();
  const updates = useUpdates();
  const actions = useSessionActions(sessions, chat, workspace, shellUi);

  const currentGenerating =
    chat.generatingSessionId !== null && chat.generatingSessionId === sessions.currentSessionId;
  const currentQueued = chat.queuedSessionIds.has(sessions.currentSessionId);
  const currentSearching =
    indexing.searchingSessionId !== null && indexing.searchingSessionId === sessions.currentSessionId;
  const currentTranslating =
    chat.translatingSessionId !== null && chat.translatingSessionId === sessions.currentSessionId;
  const derived = {
    currentGenerating,
    currentQueued,
    currentSearching,
    currentTranslating,
    currentBusy: currentGenerating || currentQueued || currentSearching,
    anyBusy:
      chat.generatingSessionId !== null ||
      chat.queuedSessionIds.size > 0 ||
      indexing.searchingSessionId !== null ||
      workspace.aiEditRunning,
  };

  return {
    ...sessions,
    ...stores,
    ...runtime,
    ...chat,
    ...workspace,
    ...indexing,
    ...shellUi,
    ...settings,
    ...updates,
    ...actions,
    ...derived,
  };
}

export type AppState = ReturnType<typeof useAppState>;
