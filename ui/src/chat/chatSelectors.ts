import { selectCurrentModel, selectCurrentSessionId } from "../app/sessions/sessionSelectors";
import type { AppState } from "../app/store/appStore";

// The chat's busy flags and the model check of the composer: each reads a few cells, never a list.

export const selectCurrentGenerating = (s: AppState): boolean =>
  s.generatingSessionId !== null && s.generatingSessionId === selectCurrentSessionId(s);

export const selectCurrentQueued = (s: AppState): boolean => s.queuedSessionIds.has(selectCurrentSessionId(s));

export const selectCurrentSearching = (s: AppState): boolean =>
  s.searchingSessionId !== null && s.searchingSessionId === selectCurrentSessionId(s);

export const selectCurrentTranslating = (s: AppState): boolean =>
  s.translatingSessionId !== null && s.translatingSessionId === selectCurrentSessionId(s);

export const selectCurrentBusy = (s: AppState): boolean =>
  selectCurrentGenerating(s) || selectCurrentQueued(s) || selectCurrentSearching(s);

/** A generation, a queued send, a file search or an AI edit is running. */
export const selectAnyBusy = (s: AppState): boolean =>
  s.generatingSessionId !== null || s.queuedSessionIds.size > 0 || s.searchingSessionId !== null || s.aiEditRunning;

export const selectModelReady = (s: AppState): boolean => {
  const model = selectCurrentModel(s);
  return s.ollamaStatus === "ready" && model !== "" && s.installedModels.includes(model);
};
