// Stand-in for the model runtime's bring-up and catalog modules (see README.md in this folder).
// The catalog is empty here, so no installed model is ever picked as a default and every model
// counts as "custom_or_unknown" in the diagnostics until the runtime feature supplies its catalog.

import { invokeCommand } from "../../native/bridge";

export type OllamaStatus = "starting" | "ready" | "not-installed" | "unavailable";
export type BringUpResult = Exclude<OllamaStatus, "starting">;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Makes sure a model server answers: probe, else check the installation, else start it and probe
 * again up to 16 times, half a second apart. Sets no state; a failed probe or installation check
 * passes to the caller.
 */
export async function bringUpOllama(pause: (ms: number) => Promise<void> = wait): Promise<BringUpResult> {
  if (await invokeCommand<boolean>("check_ollama")) return "ready";
  if (!(await invokeCommand<boolean>("is_ollama_installed"))) return "not-installed";
  try {
    await invokeCommand<string>("start_ollama");
  } catch {
    return "unavailable";
  }
  for (let probe = 0; probe < 16; probe += 1) {
    await pause(500);
    if (await invokeCommand<boolean>("check_ollama")) return "ready";
  }
  return "unavailable";
}

/** Ids of every row of the built-in model catalog. */
export const catalogIds: readonly string[] = [];

/** The catalog ids of the quick model picker's default list. */
export function defaultQuickPickerIds(): string[] {
  return [];
}

/** The default model among the installed ones, or "" when no catalog model is installed. */
export function pickDefaultModel(installed: string[]): string {
  return installed.find((name) => catalogIds.includes(name)) ?? "";
}
