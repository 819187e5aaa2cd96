// Stand-in for the model runtime's page state (see README.md in this folder).

import { useCallback, useRef, useState } from "react";
import type { OllamaStatus } from "./runtimeServices";
import { defaultQuickPickerIds } from "./runtimeServices";

export type SetupStep =
  | "idle"
  | "engine"
  | "engine-quick"
  | "engine-manual"
  | "model"
  | "installing"
  | "done";

export interface GpuInfo {
  has_gpu: boolean;
  vram_gb: number | null;
}

const SETUP_COMPLETE_KEY = "tolvane-setup-complete";

function readSetupComplete(): boolean {
  try {
    return localStorage.getItem(SETUP_COMPLETE_KEY) === "true";
  } catch {
    return false;
  }
}

export function useRuntimeCells() {
  const [ollamaStatus, setOllamaStatus] = useState<OllamaStatus>("starting");
  const [installedModels, setInstalledModels] = useState<string[]>([]);
  const [systemRamGb, setSystemRamGb] = useState<number | null>(null);
  const [gpuInfo, setGpuInfo] = useState<GpuInfo | null>(null);
  const [setupStep, setSetupStep] = useState<SetupStep>("idle");
  const [quickPickerIds, setQuickPickerIds] = useState<string[]>(defaultQuickPickerIds);
  const [modelPickerOpen, setModelPickerOpen] = useState(false);
  const [modelPendingRemoval, setModelPendingRemoval] = useState<string | null>(null);
  const [ollamaWebsiteConfirmOpen, setOllamaWebsiteConfirmOpen] = useState(false);
  const setupCompleteRef = useRef<boolean | null>(null);
  if (setupCompleteRef.current === null) setupCompleteRef.current = readSetupComplete();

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
    quickPickerIds,
    setQuickPickerIds,
    modelPickerOpen,
    setModelPickerOpen,
    modelPendingRemoval,
    setModelPendingRemoval,
    ollamaWebsiteConfirmOpen,
    setOllamaWebsiteConfirmOpen,
    setupCompleteRef,
    markSetupComplete,
    clearSetupComplete,
  };
}
