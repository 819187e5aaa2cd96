import { useEffect } from "react";
import { selectCurrentModel, selectCurrentSessionId } from "../app/sessions/sessionSelectors";
import { useAppStore, useAppStoreApi } from "../app/store/appStore";
import { isTranslateAvailable } from "./prompts";

/** The chat's reaction to state changes: a model that cannot translate turns the session's toggle off. */
export function useChatRules(): void {
  const store = useAppStoreApi();
  const currentSessionId = useAppStore(selectCurrentSessionId);
  const currentModel = useAppStore(selectCurrentModel);
  const toggled = useAppStore((s) => s.translateToggles.has(currentSessionId));
  useEffect(() => {
    if (!isTranslateAvailable(currentModel) && toggled) store.getState().dropTranslateToggle(currentSessionId);
  }, [store, currentSessionId, currentModel, toggled]);
}
