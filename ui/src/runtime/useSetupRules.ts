import { useEffect } from "react";
import { selectCurrentModel, selectHasUserContent } from "../app/sessions/sessionSelectors";
import { useAppStore, useAppStoreApi } from "../app/store/appStore";
import { eligibleInstalledModels } from "./catalog";

/**
 * The wizard's transitions that no button makes: the first-run decision once the bring-up has ended,
 * and moving on when the engine is found. (Leaving the download step is the download's own doing.)
 */
export function useSetupRules(): void {
  const store = useAppStoreApi();
  const ollamaStatus = useAppStore((s) => s.ollamaStatus);
  const setupStep = useAppStore((s) => s.setupStep);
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
}
