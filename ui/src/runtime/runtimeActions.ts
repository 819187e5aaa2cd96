import { newWorkspaceSession } from "../app/sessions/chatSession";
import { selectCurrentModel, selectCurrentSession, selectHasUserContent } from "../app/sessions/sessionSelectors";
import type { AppSlice } from "../app/store/slice";
import { selectAnyBusy } from "../chat/chatSelectors";
import { invokeCommand, listenEvent, type Unlisten } from "../native/bridge";
import { bringUpOllama, type BringUpResult } from "./bringUp";
import { QUICK_PICKER_MAX, pickDefaultModel, replacementModel } from "./catalog";
import { classifyPullError } from "./pull";
import { assignModelToCurrent, fillEmptyModels } from "./sessionAccess";

export const PULL_DONE_CLEAR_MS = 700;
export const PULL_FAILED_CLEAR_MS = 2500;

interface PullProgressPayload {
  status?: unknown;
  completed?: unknown;
  total?: unknown;
}

const asNumber = (value: unknown) => (typeof value === "number" ? value : undefined);

/**
 * The model runtime's operations: retrying the bring-up, the automatic install, model downloads and
 * removals, the picker's switch and the library's quick picker membership, the wizard's choice, and
 * the rule that replaces a current model which is no longer installed.
 */
export interface ModelRuntime {
  retryOllama(): Promise<void>;
  /**
   * What start-up and a retry do once the bring-up found the server: its models become
   * `installedModels`, and the answer is the default model among them ("" for none), or null when
   * the list failed. By default the choice weighs the memory figures known now; at start-up none
   * is known yet, so it falls to catalog order.
   */
  serverIsReady(pick?: (installed: string[]) => string): Promise<string | null>;
  runAutomaticInstall(): Promise<void>;
  startModelPull(name: string): Promise<void>;
  removeInstalledModel(name: string): Promise<void>;
  fallbackInstalledModel(installed: readonly string[]): string;
  switchSessionModel(id: string): void;
  toggleQuickPicker(id: string): void;
  /** The wizard's "Use this model": the current session and every quick chat without one take it. */
  chooseSetupModel(model: string): void;
  /** The wizard's "Download": its install step follows the download of that model. */
  downloadSetupModel(model: string): Promise<void>;
  /** A click on one of the wizard's model rows. */
  pickSetupModel(model: string): void;
  /** The wizard's link to the manual install steps. */
  openManualEngineSetup(): void;
  /** "Back" from the manual install steps. */
  backToEngineSetup(): void;
  /** "Back" from a failed download. */
  backToModelChoice(): void;
  /** The wizard's last button: the first run is complete and the wizard closes. */
  finishSetup(): void;
  /** The header's model trigger opens or closes the picker's dropdown. */
  toggleModelPicker(): void;
  /** "Install a model" in an empty chat opens the picker's dropdown. */
  openModelPicker(): void;
  /** Escape, a click beside the dropdown or a choice in it closes it. */
  closeModelPicker(): void;
  /** A model's "Remove": the question before it is deleted. */
  askToRemoveModel(model: string): void;
  /** The question's "Cancel", a click on its dimmed background, or Escape while it is shown. */
  cancelModelRemoval(): void;
  /** The library's "Advanced models" section opens or closes. */
  toggleAdvancedModels(): void;
  /** The question before the browser goes to the model server's website. */
  askOpenOllamaWebsite(): void;
  closeOllamaWebsiteConfirm(): void;
}

export const createRuntimeActions: AppSlice<ModelRuntime> = (_set, get) => {
  // Ties each timer that clears a download's state to its own download.
  const pullToken = { current: 0 };

  const fallbackInstalledModel = (installed: readonly string[]): string => {
    const s = get();
    const session = selectCurrentSession(s);
    if (!session || session.model === "" || installed.includes(session.model)) return session?.model ?? "";
    const old = session.model;
    const replacement = replacementModel(installed, s.quickPickerIds);
    s.updateSessionEverywhere(session.id, (x) => (x.model === old ? { ...x, model: replacement, updatedAt: Date.now() } : x));
    s.settleTranslateToggle(session.id, replacement);
    return replacement;
  };

  // A download's state clears a moment after it ended; the wizard's install step then moves on, to
  // its last card after a download that worked and back to the model choice after one that failed.
  const clearPull = () => {
    const ended = get().pullState;
    get().setPullState(null);
    const s = get();
    if (ended === null || s.setupStep !== "installing") return;
    if (ended.stage === "failed") {
      s.setSetupStep("model");
      return;
    }
    s.markSetupComplete();
    s.setSetupStep("done");
  };

  const startModelPull = async (name: string) => {
    const s = get();
    pullToken.current += 1;
    const token = pullToken.current;
    const clearLater = (ms: number) =>
      setTimeout(() => {
        if (pullToken.current === token) clearPull();
      }, ms);
    s.setPullState({ model: name, stage: "pulling" });
    let unlisten: Unlisten | null = null;
    try {
      unlisten = await listenEvent<PullProgressPayload>("model-pull-progress", (payload) => {
        const status = typeof payload?.status === "string" ? payload.status : "";
        get().setPullState({
          model: name,
          stage: status.startsWith("verifying") ? "verifying" : "pulling",
          completed: asNumber(payload?.completed),
          total: asNumber(payload?.total),
        });
      });
      await invokeCommand("pull_model", { name });
      unlisten();
      unlisten = null;
      s.setPullState({ model: name, stage: "finalizing" });
      const models = await invokeCommand<string[]>("list_models");
      s.setInstalledModels(models);
      assignModelToCurrent(get(), name);
      s.setQuickChats((list) => fillEmptyModels(list, name));
      clearLater(PULL_DONE_CLEAR_MS);
    } catch (error) {
      unlisten?.();
      const errorKind = classifyPullError(error);
      s.setPullState({ model: name, stage: "failed", ...(errorKind ? { errorKind } : {}) });
      clearLater(PULL_FAILED_CLEAR_MS);
    }
  };

  const serverIsReady = async (pick?: (installed: string[]) => string): Promise<string | null> => {
    let models: string[];
    try {
      models = await invokeCommand<string[]>("list_models");
    } catch {
      return null;
    }
    const s = get();
    s.setInstalledModels(models);
    if (pick) return pick(models);
    const now = get();
    return pickDefaultModel(models, { systemRamGb: now.systemRamGb, gpuInfo: now.gpuInfo });
  };

  return {
    fallbackInstalledModel,
    startModelPull,
    serverIsReady,

    retryOllama: async () => {
      const s = get();
      s.setOllamaStatus("starting");
      let result: BringUpResult;
      try {
        result = await bringUpOllama();
      } catch {
        // A probe that could not even be asked leaves no server to use; "starting" would never end.
        result = "unavailable";
      }
      // A failed list leaves the lists as they are; the status still says the server answered.
      const chosen = result === "ready" ? await serverIsReady() : null;
      if (chosen) {
        const now = get();
        s.setQuickChats((list) => fillEmptyModels(list, chosen));
        if (now.workspaceChats.length > 0) {
          s.setWorkspaceChats((list) => fillEmptyModels(list, chosen));
        } else if (!selectHasUserContent(now)) {
          const session = newWorkspaceSession(chosen);
          s.setWorkspaceChats(() => [session]);
          s.setActiveWorkspaceId(session.id);
        }
      }
      s.setOllamaStatus(result);
    },

    runAutomaticInstall: async () => {
      const s = get();
      s.setSetupStep("engine-quick");
      s.setInstallStage("preparing");
      s.setInstallLine("");
      const unlisteners: Unlisten[] = [];
      const unsubscribe = () => {
        for (const unlisten of unlisteners.splice(0)) unlisten();
      };
      try {
        unlisteners.push(await listenEvent<unknown>("ps-install-stage", (stage) => s.setInstallStage(String(stage))));
        unlisteners.push(await listenEvent<unknown>("ps-install-line", (line) => s.setInstallLine(String(line))));
        await invokeCommand("install_ollama_powershell");
      } catch {
        unsubscribe();
        s.setInstallStage("failed");
        return;
      }
      unsubscribe();
      try {
        s.setInstalledModels(await invokeCommand<string[]>("list_models"));
      } catch {
        // The model step lists nothing installed; a download will list the models again.
      }
      s.setOllamaStatus("ready");
      s.setSetupStep("model");
    },

    removeInstalledModel: async (name) => {
      const s = get();
      s.setModelPendingRemoval(null);
      s.setRemovingModel(name);
      try {
        await invokeCommand("remove_model", { name });
        const models = await invokeCommand<string[]>("list_models");
        s.setInstalledModels(models);
        fallbackInstalledModel(models);
      } catch {
        // A failed removal changes nothing the user can see; the list stays as it was.
      } finally {
        s.setRemovingModel(null);
      }
    },

    switchSessionModel: (id) => {
      const s = get();
      const currentModel = selectCurrentModel(s);
      if (selectAnyBusy(s) || id === currentModel || !s.installedModels.includes(id)) return;
      if (currentModel !== "") invokeCommand("ollama_unload", { model: currentModel }).catch(() => undefined);
      assignModelToCurrent(s, id);
      s.closeModelPicker();
    },

    toggleQuickPicker: (id) => {
      const s = get();
      const currentModel = selectCurrentModel(s);
      s.setQuickPickerIds((list) => {
        if (list.includes(id)) return id === currentModel ? list : list.filter((x) => x !== id);
        return list.length < QUICK_PICKER_MAX ? [...list, id] : list;
      });
    },

    downloadSetupModel: (model) => {
      get().setSetupStep("installing");
      return startModelPull(model);
    },
    pickSetupModel: (model) => get().setSetupChosenModel(model),
    openManualEngineSetup: () => get().setSetupStep("engine-manual"),
    backToEngineSetup: () => get().setSetupStep("engine"),
    backToModelChoice: () => get().setSetupStep("model"),
    finishSetup: () => {
      const s = get();
      s.markSetupComplete();
      s.setSetupStep("idle");
    },
    toggleModelPicker: () => get().setModelPickerOpen((open) => !open),
    openModelPicker: () => get().setModelPickerOpen(true),
    closeModelPicker: () => get().setModelPickerOpen(false),
    askToRemoveModel: (model) => get().setModelPendingRemoval(model),
    cancelModelRemoval: () => get().setModelPendingRemoval(null),
    toggleAdvancedModels: () => get().setAdvancedModelsOpen((open) => !open),
    askOpenOllamaWebsite: () => get().setOllamaWebsiteConfirmOpen(true),
    closeOllamaWebsiteConfirm: () => get().setOllamaWebsiteConfirmOpen(false),

    chooseSetupModel: (model) => {
      const s = get();
      assignModelToCurrent(s, model);
      s.setQuickChats((list) => fillEmptyModels(list, model));
      s.markSetupComplete();
      s.setSetupStep("done");
    },
  };
};
