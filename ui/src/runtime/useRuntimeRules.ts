import { useEffect } from "react";
import { selectCurrentModel, selectCurrentSessionId } from "../app/sessions/sessionSelectors";
import { useAppStore, useAppStoreApi } from "../app/store/appStore";
import { saveQuickPickerIds } from "./storage";

/**
 * The runtime's reactions to state changes: a current model that is no longer installed is
 * replaced, and the quick picker list is kept in local storage.
 */
export function useRuntimeRules(): void {
  const store = useAppStoreApi();
  const ollamaStatus = useAppStore((s) => s.ollamaStatus);
  const installedModels = useAppStore((s) => s.installedModels);
  const quickPickerIds = useAppStore((s) => s.quickPickerIds);
  const currentSessionId = useAppStore(selectCurrentSessionId);
  const currentModel = useAppStore(selectCurrentModel);

  useEffect(() => saveQuickPickerIds(quickPickerIds), [quickPickerIds]);

  useEffect(() => {
    // An empty list is no news of what is installed (the list failed, or the server lists nothing
    // yet): a session's model is replaced only once a list has named models.
    if (ollamaStatus === "ready" && installedModels.length > 0) {
      store.getState().fallbackInstalledModel(installedModels);
    }
  }, [store, ollamaStatus, currentSessionId, currentModel, installedModels, quickPickerIds]);
}
