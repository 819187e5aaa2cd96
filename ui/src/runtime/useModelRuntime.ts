import { useShallow } from "zustand/react/shallow";
import type { ModelRuntime } from "./runtimeActions";
import { useAppStore } from "../app/store/appStore";

/** The model runtime's operations for its views (they never change). */
export function useModelRuntime(): ModelRuntime {
  return useAppStore(
    useShallow((s) => ({
      retryOllama: s.retryOllama,
      serverIsReady: s.serverIsReady,
      runAutomaticInstall: s.runAutomaticInstall,
      startModelPull: s.startModelPull,
      removeInstalledModel: s.removeInstalledModel,
      fallbackInstalledModel: s.fallbackInstalledModel,
      switchSessionModel: s.switchSessionModel,
      toggleQuickPicker: s.toggleQuickPicker,
      chooseSetupModel: s.chooseSetupModel,
      downloadSetupModel: s.downloadSetupModel,
      pickSetupModel: s.pickSetupModel,
      openManualEngineSetup: s.openManualEngineSetup,
      backToEngineSetup: s.backToEngineSetup,
      backToModelChoice: s.backToModelChoice,
      finishSetup: s.finishSetup,
      toggleModelPicker: s.toggleModelPicker,
      openModelPicker: s.openModelPicker,
      closeModelPicker: s.closeModelPicker,
      askToRemoveModel: s.askToRemoveModel,
      cancelModelRemoval: s.cancelModelRemoval,
      toggleAdvancedModels: s.toggleAdvancedModels,
      askOpenOllamaWebsite: s.askOpenOllamaWebsite,
      closeOllamaWebsiteConfirm: s.closeOllamaWebsiteConfirm,
    })),
  );
}
