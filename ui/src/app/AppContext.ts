// The one typed context through which every view reads and changes the page's state.
//
// `App` builds the value with `useAppState()` (one hook per feature, merged into one flat object)
// and provides it; a view calls `useApp()` and takes what it needs:
//
//   const { currentSession, updateSessionEverywhere, settings } = useApp();
//
// What the shell offers the other features:
// - Sessions: `mode`, `quickChats`, `workspaceChats`, `activeQuickChatId`, `activeWorkspaceId`
//   with their setters; derived `currentSessions`, `currentSessionId`, `currentSession` (null when
//   none), `currentMessages`, `currentModel`, `currentBlocks`, `currentFiles`; the operations
//   `setCurrentSessions(listOrFn)`, `selectSession(id)`, `updateSessionEverywhere(id, fn)`. Lists
//   and records are never changed in place: always build a new one, carrying the other keys over.
//   The helpers `cutTitle` and `newChatSession` live in sessions/chatSession.ts.
// - Session actions: `switchMode`, `newWorkspace`, `newQuickChat`, `openQuickChat`,
//   `requestSessionSwitch`, `renameSession`, `deleteSession`.
// - Stores: `documentsStore`/`setDocumentsStore`, `presets`/`setPresets`. Every new value of a
//   store cell (and of the two session lists) is saved by the shell; a feature never calls a save
//   command itself.
// - Settings: `settings`, `saveSettings(change)`; the request values come from `numCtxFor`,
//   `keepAliveFor`, `temperatureFor` in settings/appSettings.ts. `openSettings(tab?)`.
// - Busy flags: `currentGenerating`, `currentQueued`, `currentSearching`, `currentTranslating`,
//   `currentBusy`, `anyBusy`.
// - The cells of the other features (model runtime, chat, retrieval, ingestion, workspace) come
//   from their hooks; until a feature lands, its hook is the stand-in in standins/ (see the
//   README there for the names each must keep).
//
// Values that decide between concurrent callbacks belong in refs inside the feature's hook; state
// holds only what is drawn.

import { createContext, useContext } from "react";
import type { AppState } from "./useAppState";

export const AppContext = createContext<AppState | null>(null);

export function useApp(): AppState {
  const app = useContext(AppContext);
  if (!app) throw new Error("useApp() outside the app context");
  return app;
}
