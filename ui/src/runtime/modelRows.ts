import type { PullState } from "./types";
import { DISK_SPACE_TEXT, pullPercent } from "./pull";

/** How a not-installed model's row stands with respect to the page's one download. */
export type InstallView =
  | { kind: "progress"; stage: PullState["stage"]; percent: number | null }
  | { kind: "button"; failure: "disk" | "other" | null; disabled: boolean; tooltip?: string };

/** Shared by the picker and the library: a running download shows progress, anything else a button. */
export function installView(model: string, pull: PullState | null): InstallView {
  if (pull && pull.model === model && pull.stage !== "failed") {
    return { kind: "progress", stage: pull.stage, percent: pullPercent(pull) };
  }
  const ownFailure = pull !== null && pull.model === model && pull.stage === "failed";
  const failure = ownFailure ? (pull.errorKind === "disk_space" ? "disk" : "other") : null;
  return {
    kind: "button",
    failure,
    disabled: pull !== null && !ownFailure,
    ...(failure === "disk" ? { tooltip: DISK_SPACE_TEXT } : {}),
  };
}
