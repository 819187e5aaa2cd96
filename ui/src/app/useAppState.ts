import { useCallback } from "react";
import { useChatActions } from "../chat/useChatActions";
import { useChatCells } from "../chat/useChatCells";
import type { RetrievalStep } from "../chat/useGeneration";
import type { SessionAccess } from "../runtime/sessionAccess";
import { useModelRuntime } from "../runtime/useModelRuntime";
import { useRuntimeCells } from "../runtime/useRuntimeCells";
import { useSetupRules } from "../runtime/useSetupRules";
import { useSessionActions } from "./sessions/useSessionActions";
import { useSessionState } from "./sessions/useSessionState";
import { keepAliveFor, numCtxFor, temperatureFor } from "./settings/appSettings";
import { useSettings } from "./settings/useSettings";
import { useUpdates } from "./settings/useUpdates";
import { useIndexingCells } from "./standins/useIndexingCells";
import { useWorkspaceCells } from "./standins/useWorkspaceCells";
import { useShellUi } from "./state/useShellUi";
import { useStoreState } from "./state/useStoreState";

/** Feature steps plugged into the page's flows. */
export interface AppFeatures {
  /** The retrieval step of a workspace question with attached files. */
  retrieve?: RetrievalStep;
}

/** All of the page's state: one hook per feature, merged into the one value of the app context. */
export function useAppState(features: AppFeatures = {}) {
  const sessions = useSessionState();
  const stores = useStoreState(sessions.quickChats, sessions.workspaceChats);
  const runtime = useRuntimeCells();
  const settings = useSettings();
  const { settings: appSettings } = settings;
  const requestOptions = useCallback(
    () => ({
      numCtx: numCtxFor(appSettings.contextSize),
      keepAlive: keepAliveFor(appSettings.keepAlive),
      temperature: temperatureFor(appSettings.responseStyle),
    }),
    [appSettings],
  );
  const chat = useChatCells({
    updateSessionEverywhere: sessions.updateSessionEverywhere,
    requestOptions,
    currentSessionId: sessions.currentSessionId,
    currentModel: sessions.currentModel,
    retrieve: features.retrieve,
  });
  const workspace = useWorkspaceCells();
  const indexing = useIndexingCells();
  const shellUi = useShellUi();
  const updates = useUpdates();
  const actions = useSessionActions(sessions, chat, workspace, shellUi);

  const currentGenerating =
    chat.generatingSessionId !== null && chat.generatingSessionId === sessions.currentSessionId;
  const currentQueued = chat.queuedSessionIds.has(sessions.currentSessionId);
  const currentSearching =
    chat.searchingSessionId !== null && chat.searchingSessionId === sessions.currentSessionId;
  const currentTranslating =
    chat.translatingSessionId !== null && chat.translatingSessionId === sessions.currentSessionId;
  const hasUserContent =
    sessions.quickChats.some((s) => s.messages.length > 0) ||
    sessions.workspaceChats.some((s) => s.messages.length > 0 || (s.workspaceBlocks ?? []).length > 0) ||
    stores.documentsStore.collectedItems.some((item) => !item.archived) ||
    stores.documentsStore.documents.length > 0;
  const derived = {
    currentGenerating,
    currentQueued,
    currentSearching,
    currentTranslating,
    currentBusy: currentGenerating || currentQueued || currentSearching,
    anyBusy:
      chat.generatingSessionId !== null ||
      chat.queuedSessionIds.size > 0 ||
      chat.searchingSessionId !== null ||
      workspace.aiEditRunning,
    hasUserContent,
    modelReady:
      runtime.ollamaStatus === "ready" &&
      sessions.currentModel !== "" &&
      runtime.installedModels.includes(sessions.currentModel),
  };

  const sessionAccess: SessionAccess = {
    mode: sessions.mode,
    currentSessionId: sessions.currentSessionId,
    currentSession: sessions.currentSession,
    workspaceChats: sessions.workspaceChats,
    hasUserContent,
    anyTaskBusy: derived.anyBusy,
    updateSessionEverywhere: sessions.updateSessionEverywhere,
    setQuickChats: sessions.setQuickChats,
    setWorkspaceChats: sessions.setWorkspaceChats,
    setActiveWorkspaceId: sessions.setActiveWorkspaceId,
  };
  const runtimeActions = useModelRuntime(runtime, sessionAccess);
  useSetupRules(runtime, sessionAccess);
  const chatActions = useChatActions({
    chat,
    mode: sessions.mode,
    currentSession: sessions.currentSession,
    currentModel: sessions.currentModel,
    modelReady: derived.modelReady,
    setCurrentSessions: sessions.setCurrentSessions,
    updateSessionEverywhere: sessions.updateSessionEverywhere,
    presets: stores.presets,
    setPresets: stores.setPresets,
  });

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
    ...runtimeActions,
    ...chatActions,
    sessionAccess,
  };
}

export type AppState = ReturnType<typeof useAppState>;
