import { useEffect } from "react";
import { selectCurrentModel, selectHasUserContent } from "../app/sessions/sessionSelectors";
import { useAppStore, useAppStoreApi } from "../app/store/appStore";
import { eligibleInstalledModels } from "./catalog";

/**
 * The wizard's transitions that no button makes: the first-run decision once the bring-up has ended,
 * moving on when the engine is found, and leaving the download step when the download's state clears.
 */
export function useSetupRules(): void {
  const store = useAppStoreApi();
  const ollamaStatus = useAppStore((s) => s.ollamaStatus);
  const setupStep = useAppStore((s) => s.setupStep);
  const pullState = useAppStore((s) => s.pullState);
  const eligibleModelInstalled = useAppStore((s) => eligibleInstalledModels(s.installedModels).length > 0);
  const hasUserContent = useAppStore(selectHasUserContent);
  const currentModel = useAppStore(selectCurrentModel);

  useEffect(() => {
    const s = store.getState();
    if (ollamaStatus === "starting" || setupStep !== "idle" || s.setupCompleteRef.current) return;
    if (hasUserContent || (ollamaStatus === "ready" && eligibleModelInstalled)) {
      s.markSetupComplete();
      return;
    }
    s.setSetupStep(ollamaStatus === "ready" ? "model" : "engine");
  }, [store, ollamaStatus, setupStep, hasUserContent, eligibleModelInstalled, currentModel]);

  useEffect(() => {
    if ((setupStep === "engine" || setupStep === "engine-manual") && ollamaStatus === "ready") {
      store.getState().setSetupStep("model");
    }
  }, [store, setupStep, ollamaStatus]);

  useEffect(() => {
    const s = store.getState();
    const previous = s.previousPullState.current;
    if (previous !== null && pullState === null && s.setupStep === "installing") {
      if (previous.stage !== "failed") {
        s.markSetupComplete();
        s.setSetupStep("done");
      } else {
        s.setSetupStep("model");
      }
    }
    s.previousPullState.current = pullState;
    // Only a change of the download's state runs this rule.
  }, [pullState]);
}
