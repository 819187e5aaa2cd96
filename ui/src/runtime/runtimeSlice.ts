import { setterOf, type AppSlice, type Update } from "../app/store/slice";
import { createRuntimeActions, type ModelRuntime } from "./runtimeActions";
import { SETUP_COMPLETE_KEY, loadQuickPickerIds, loadSetupComplete } from "./storage";
import type { GpuInfo, OllamaStatus, PullState, SetupStep } from "./types";

/** The model runtime's state: server status, installed models, the wizard, downloads and removals. */
export interface RuntimeCells {
  ollamaStatus: OllamaStatus;
  setOllamaStatus(next: Update<OllamaStatus>): void;
  installedModels: string[];
  setInstalledModels(next: Update<string[]>): void;
  systemRamGb: number | null;
  setSystemRamGb(next: Update<number | null>): void;
  gpuInfo: GpuInfo | null;
  setGpuInfo(next: Update<GpuInfo | null>): void;
  setupStep: SetupStep;
  setSetupStep(next: Update<SetupStep>): void;
  setupChosenModel: string;
  setSetupChosenModel(next: Update<string>): void;
  installStage: string;
  setInstallStage(next: Update<string>): void;
  installLine: string;
  setInstallLine(next: Update<string>): void;
  quickPickerIds: string[];
  setQuickPickerIds(next: Update<string[]>): void;
  modelPickerOpen: boolean;
  setModelPickerOpen(next: Update<boolean>): void;
  advancedModelsOpen: boolean;
  setAdvancedModelsOpen(next: Update<boolean>): void;
  pullState: PullState | null;
  setPullState(next: Update<PullState | null>): void;
  modelPendingRemoval: string | null;
  setModelPendingRemoval(next: Update<string | null>): void;
  removingModel: string | null;
  setRemovingModel(next: Update<string | null>): void;
  ollamaWebsiteConfirmOpen: boolean;
  setOllamaWebsiteConfirmOpen(next: Update<boolean>): void;
  /** The first run has been completed (kept in local storage). */
  setupCompleteRef: { current: boolean };
  markSetupComplete(): void;
  clearSetupComplete(): void;
}

export type RuntimeSlice = RuntimeCells & ModelRuntime;

export const createRuntimeSlice: AppSlice<RuntimeSlice> = (set, get, store) => {
  const setupCompleteRef = { current: loadSetupComplete() };
  return {
    ollamaStatus: "starting",
    setOllamaStatus: setterOf(set, "ollamaStatus"),
    installedModels: [],
    setInstalledModels: setterOf(set, "installedModels"),
    systemRamGb: null,
    setSystemRamGb: setterOf(set, "systemRamGb"),
    gpuInfo: null,
    setGpuInfo: setterOf(set, "gpuInfo"),
    setupStep: "idle",
    setSetupStep: setterOf(set, "setupStep"),
    setupChosenModel: "",
    setSetupChosenModel: setterOf(set, "setupChosenModel"),
    installStage: "preparing",
    setInstallStage: setterOf(set, "installStage"),
    installLine: "",
    setInstallLine: setterOf(set, "installLine"),
    quickPickerIds: loadQuickPickerIds(),
    setQuickPickerIds: setterOf(set, "quickPickerIds"),
    modelPickerOpen: false,
    setModelPickerOpen: setterOf(set, "modelPickerOpen"),
    advancedModelsOpen: false,
    setAdvancedModelsOpen: setterOf(set, "advancedModelsOpen"),
    pullState: null,
    setPullState: setterOf(set, "pullState"),
    modelPendingRemoval: null,
    setModelPendingRemoval: setterOf(set, "modelPendingRemoval"),
    removingModel: null,
    setRemovingModel: setterOf(set, "removingModel"),
    ollamaWebsiteConfirmOpen: false,
    setOllamaWebsiteConfirmOpen: setterOf(set, "ollamaWebsiteConfirmOpen"),
    setupCompleteRef,
    markSetupComplete: () => {
      setupCompleteRef.current = true;
      localStorage.setItem(SETUP_COMPLETE_KEY, "true");
    },
    clearSetupComplete: () => {
      setupCompleteRef.current = false;
      localStorage.removeItem(SETUP_COMPLETE_KEY);
    },
    ...createRuntimeActions(set, get, store),
  };
};

/**
 * A selector of the named part of the runtime's state, for a view that draws exactly those values
 * (use with `useShallow`: setters never change, so the part is new only when a drawn value is).
 */
export function pickRuntime<K extends keyof RuntimeCells>(
  keys: readonly K[],
): (s: RuntimeCells) => Pick<RuntimeCells, K> {
  return (s) => Object.fromEntries(keys.map((key) => [key, s[key]])) as Pick<RuntimeCells, K>;
}
