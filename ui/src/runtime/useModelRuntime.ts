import { useCallback, useEffect, useRef } from "react";
import { newWorkspaceSession } from "../app/sessions/chatSession";
import { invokeCommand, listenEvent, type Unlisten } from "../native/bridge";
import { bringUpOllama, type BringUpResult } from "./bringUp";
import { QUICK_PICKER_MAX, pickDefaultModel, replacementModel } from "./catalog";
import { classifyPullError } from "./pull";
import { assignModelToCurrent, fillEmptyModels, type SessionAccess } from "./sessionAccess";
import type { RuntimeCells } from "./useRuntimeCells";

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
 * removals, the picker's switch and the library's quick picker membership, and the rule that replaces
 * a current model which is no longer installed.
 */
export function useModelRuntime(cells: RuntimeCells, access: SessionAccess) {
  const latest = useRef({ cells, access });
  latest.current = { cells, access };
  // Ties each timer that clears a download's state to its own download.
  const pullToken = useRef(0);

  const fallbackInstalledModel = useCallback((installed: readonly string[]): string => {
    const { cells: c, access: a } = latest.current;
    const session = a.currentSession;
    if (!session || session.model === "" || installed.includes(session.model)) return session?.model ?? "";
    const old = session.model;
    const replacement = replacementModel(installed, c.quickPickerIds);
    a.updateSessionEverywhere(session.id, (s) =>
      s.model === old ? { ...s, model: replacement, updatedAt: Date.now() } : s,
    );
    return replacement;
  }, []);

  const retryOllama = useCallback(async () => {
    const { cells: c } = latest.current;
    c.setOllamaStatus("starting");
    let result: BringUpResult;
    try {
      result = await bringUpOllama();
    } catch {
      // A probe that could not even be asked leaves no server to use; "starting" would never end.
      result = "unavailable";
    }
    if (result === "ready") {
      try {
        const models = await invokeCommand<string[]>("list_models");
        c.setInstalledModels(models);
        const { cells: now, access: a } = latest.current;
        const chosen = pickDefaultModel(models, { systemRamGb: now.systemRamGb, gpuInfo: now.gpuInfo });
        if (chosen !== "") {
          a.setQuickChats((list) => fillEmptyModels(list, chosen));
          if (a.workspaceChats.length > 0) {
            a.setWorkspaceChats((list) => fillEmptyModels(list, chosen));
          } else if (!a.hasUserContent) {
            const session = newWorkspaceSession(chosen);
            a.setWorkspaceChats(() => [session]);
            a.setActiveWorkspaceId(session.id);
          }
        }
      } catch {
        // The lists stay as they are; the status still says the server answered.
      }
    }
    c.setOllamaStatus(result);
  }, []);

  const runAutomaticInstall = useCallback(async () => {
    const { cells: c } = latest.current;
    c.setSetupStep("engine-quick");
    c.setInstallStage("preparing");
    c.setInstallLine("");
    const unlisteners: Unlisten[] = [];
    const unsubscribe = () => {
      for (const unlisten of unlisteners.splice(0)) unlisten();
    };
    try {
      unlisteners.push(await listenEvent<unknown>("ps-install-stage", (stage) => c.setInstallStage(String(stage))));
      unlisteners.push(await listenEvent<unknown>("ps-install-line", (line) => c.setInstallLine(String(line))));
      await invokeCommand("install_ollama_powershell");
    } catch {
      unsubscribe();
      c.setInstallStage("failed");
      return;
    }
    unsubscribe();
    try {
      c.setInstalledModels(await invokeCommand<string[]>("list_models"));
    } catch {
      // The model step lists nothing installed; a download will list the models again.
    }
    c.setOllamaStatus("ready");
    c.setSetupStep("model");
  }, []);

  const startModelPull = useCallback(async (name: string) => {
    const { cells: c } = latest.current;
    pullToken.current += 1;
    const token = pullToken.current;
    const clearLater = (ms: number) =>
      setTimeout(() => {
        if (pullToken.current === token) c.setPullState(null);
      }, ms);
    c.setPullState({ model: name, stage: "pulling" });
    let unlisten: Unlisten | null = null;
    try {
      unlisten = await listenEvent<PullProgressPayload>("model-pull-progress", (payload) => {
        const status = typeof payload?.status === "string" ? payload.status : "";
        c.setPullState({
          model: name,
          stage: status.startsWith("verifying") ? "verifying" : "pulling",
          completed: asNumber(payload?.completed),
          total: asNumber(payload?.total),
        });
      });
      await invokeCommand("pull_model", { name });
      unlisten();
      unlisten = null;
      c.setPullState({ model: name, stage: "finalizing" });
      const models = await invokeCommand<string[]>("list_models");
      c.setInstalledModels(models);
      const { access: a } = latest.current;
      assignModelToCurrent(a, name);
      a.setQuickChats((list) => fillEmptyModels(list, name));
      clearLater(PULL_DONE_CLEAR_MS);
    } catch (error) {
      unlisten?.();
      const errorKind = classifyPullError(error);
      c.setPullState({ model: name, stage: "failed", ...(errorKind ? { errorKind } : {}) });
      clearLater(PULL_FAILED_CLEAR_MS);
    }
  }, []);

  const removeInstalledModel = useCallback(
    async (name: string) => {
      const { cells: c } = latest.current;
      c.setModelPendingRemoval(null);
      c.setRemovingModel(name);
      try {
        await invokeCommand("remove_model", { name });
        const models = await invokeCommand<string[]>("list_models");
        c.setInstalledModels(models);
        fallbackInstalledModel(models);
      } catch {
        // A failed removal changes nothing the user can see; the list stays as it was.
      } finally {
        c.setRemovingModel(null);
      }
    },
    [fallbackInstalledModel],
  );

  /** A click on a picker row: installed models other than the current one, while nothing runs. */
  const switchSessionModel = useCallback((id: string) => {
    const { cells: c, access: a } = latest.current;
    const currentModel = a.currentSession?.model ?? "";
    if (a.anyTaskBusy || id === currentModel || !c.installedModels.includes(id)) return;
    if (currentModel !== "") invokeCommand("ollama_unload", { model: currentModel }).catch(() => undefined);
    assignModelToCurrent(a, id);
    c.setModelPickerOpen(false);
  }, []);

  /** A click on a library row: joins or leaves the quick picker list; the current model stays in it. */
  const toggleQuickPicker = useCallback((id: string) => {
    const { cells: c, access: a } = latest.current;
    const currentModel = a.currentSession?.model ?? "";
    c.setQuickPickerIds((list) => {
      if (list.includes(id)) return id === currentModel ? list : list.filter((x) => x !== id);
      return list.length < QUICK_PICKER_MAX ? [...list, id] : list;
    });
  }, []);

  const { ollamaStatus, installedModels, quickPickerIds } = cells;
  const currentModel = access.currentSession?.model ?? "";
  useEffect(() => {
    if (ollamaStatus === "ready") fallbackInstalledModel(installedModels);
  }, [ollamaStatus, access.currentSessionId, currentModel, installedModels, quickPickerIds, fallbackInstalledModel]);

  return {
    retryOllama,
    runAutomaticInstall,
    startModelPull,
    removeInstalledModel,
    fallbackInstalledModel,
    switchSessionModel,
    toggleQuickPicker,
  };
}

export type ModelRuntime = ReturnType<typeof useModelRuntime>;
