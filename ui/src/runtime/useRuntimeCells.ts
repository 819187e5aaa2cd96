import { useCallback, useEffect, useRef, useState } from "react";
import { SETUP_COMPLETE_KEY, loadQuickPickerIds, loadSetupComplete, saveQuickPickerIds } from "./storage";
import type { GpuInfo, OllamaStatus, PullState, SetupStep } from "./types";

/** The page state of the model runtime, declared once in the root view. */
export function useRuntimeCells() {
  const [ollamaStatus, setOllamaStatus] = useState<OllamaStatus>("starting");
  const [installedModels, setInstalledModels] = useState<string[]>([]);
  const [systemRamGb, setSystemRamGb] = useState<number | null>(null);
  const [gpuInfo, setGpuInfo] = useState<GpuInfo | null>(null);
  const [setupStep, setSetupStep] = useState<SetupStep>("idle");
  const [setupChosenModel, setSetupChosenModel] = useState("");
  const [installStage, setInstallStage] = useState("preparing");
  const [installLine, setInstallLine] = useState("");
  const [quickPickerIds, setQuickPickerIds] = useState<string[]>(loadQuickPickerIds);
  const [modelPickerOpen, setModelPickerOpen] = useState(false);
  const [advancedModelsOpen, setAdvancedModelsOpen] = useState(false);
  const [pullState, setPullState] = useState<PullState | null>(null);
  const [modelPendingRemoval, setModelPendingRemoval] = useState<string | null>(null);
  const [removingModel, setRemovingModel] = useState<string | null>(null);
  const [ollamaWebsiteConfirmOpen, setOllamaWebsiteConfirmOpen] = useState(false);
  const previousPullState = useRef<PullState | null>(null);
  const setupCompleteRef = useRef<boolean | null>(null);
  if (setupCompleteRef.current === null) setupCompleteRef.current = loadSetupComplete();

  useEffect(() => saveQuickPickerIds(quickPickerIds), [quickPickerIds]);

  const markSetupComplete = useCallback(() => {
    setupCompleteRef.current = true;
    localStorage.setItem(SETUP_COMPLETE_KEY, "true");
  }, []);
  const clearSetupComplete = useCallback(() => {
    setupCompleteRef.current = false;
    localStorage.removeItem(SETUP_COMPLETE_KEY);
  }, []);

  return {
    ollamaStatus,
    setOllamaStatus,
    installedModels,
    setInstalledModels,
    systemRamGb,
    setSystemRamGb,
    gpuInfo,
    setGpuInfo,
    setupStep,
    setSetupStep,
    setupChosenModel,
    setSetupChosenModel,
    installStage,
    setInstallStage,
    installLine,
    setInstallLine,
    quickPickerIds,
    setQuickPickerIds,
    modelPickerOpen,
    setModelPickerOpen,
    advancedModelsOpen,
    setAdvancedModelsOpen,
    pullState,
    setPullState,
    modelPendingRemoval,
    setModelPendingRemoval,
    removingModel,
    setRemovingModel,
    ollamaWebsiteConfirmOpen,
    setOllamaWebsiteConfirmOpen,
    previousPullState,
    setupCompleteRef,
    markSetupComplete,
    clearSetupComplete,
  };
}

export type RuntimeCells = ReturnType<typeof useRuntimeCells>;
