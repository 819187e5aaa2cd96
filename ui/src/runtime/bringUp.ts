import { invokeCommand } from "../native/bridge";
import type { OllamaStatus } from "./types";

export type BringUpResult = Exclude<OllamaStatus, "starting">;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Rounds of probing after a start, half a second apart: the server gets 8 seconds to answer. */
export const START_PROBES = 16;
export const START_PROBE_INTERVAL_MS = 500;

/**
 * Makes sure a model server answers: probe, else check the installation, else start it and probe
 * again. Sets no state; a failed probe or installation check passes to the caller.
 */
export async function bringUpOllama(pause: (ms: number) => Promise<void> = wait): Promise<BringUpResult> {
  if (await invokeCommand<boolean>("check_ollama")) return "ready";
  if (!(await invokeCommand<boolean>("is_ollama_installed"))) return "not-installed";
  try {
    await invokeCommand<string>("start_ollama");
  } catch {
    return "unavailable";
  }
  for (let probe = 0; probe < START_PROBES; probe += 1) {
    await pause(START_PROBE_INTERVAL_MS);
    if (await invokeCommand<boolean>("check_ollama")) return "ready";
  }
  return "unavailable";
}
