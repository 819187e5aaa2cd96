import { useEffect } from "react";
import { eligibleInstalledModels } from "./catalog";
import type { SessionAccess } from "./sessionAccess";
import type { RuntimeCells } from "./useRuntimeCells";

/**
 * The wizard's transitions that no button makes: the first-run decision once the bring-up has ended,
 * moving on when the engine is found, and leaving the download step when the download's state clears.
 */
export function useSetupRules(cells: RuntimeCells, access: Pick<SessionAccess, "hasUserContent" | "currentSession">) {
  const { ollamaStatus, setupStep, setSetupStep, pullState, previousPullState, setupCompleteRef, markSetupComplete } =
    cells;
  const eligibleModelInstalled = eligibleInstalledModels(cells.installedModels).length > 0;
  const { hasUserContent } = access;
  const currentModel = access.currentSession?.model ?? "";

  useEffect(() => {
    if (ollamaStatus === "starting" || setupStep !== "idle" || setupCompleteRef.current) return;
    if (hasUserContent || (ollamaStatus === "ready" && eligibleModelInstalled)) {
      markSetupComplete();
      return;
    }
    setSetupStep(ollamaStatus === "ready" ? "model" : "engine");
  }, [ollamaStatus, setupStep, hasUserContent, eligibleModelInstalled, currentModel, setupCompleteRef, markSetupComplete, setSetupStep]);

  useEffect(() => {
    if ((setupStep === "engine" || setupStep === "engine-manual") && ollamaStatus === "ready") setSetupStep("model");
  }, [setupStep, ollamaStatus, setSetupStep]);

  useEffect(() => {
    const previous = previousPullState.current;
    if (previous !== null && pullState === null && setupStep === "installing") {
      if (previous.stage !== "failed") {
        markSetupComplete();
        setSetupStep("done");
      } else {
        setSetupStep("model");
      }
    }
    previousPullState.current = pullState;
    // Only a change of the download's state runs this rule.
  }, [pullState]);
}
