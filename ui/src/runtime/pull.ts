import type { PullState } from "./types";

export const DISK_SPACE_TEXT =
  "Not enough disk space to finish installing this model. Free up space, then try again.";
export const DOWNLOAD_FAILED_TEXT = "Download failed. Check your connection and try again.";

const diskPhrases = ["no space left on device", "not enough space on the disk", "enospc", "disk full"];

/** Tells a full disk apart from every other pull failure; only this distinction reaches the user. */
export function classifyPullError(error: unknown): "disk_space" | undefined {
  const text = String(error);
  if (text.includes("Tolvane_ERR:disk_space")) return "disk_space";
  const lower = text.toLowerCase();
  return diskPhrases.some((phrase) => lower.includes(phrase)) ? "disk_space" : undefined;
}

export function pullFailureText(state: Pick<PullState, "errorKind">): string {
  return state.errorKind === "disk_space" ? DISK_SPACE_TEXT : DOWNLOAD_FAILED_TEXT;
}

/** The download's percentage, known only while the total is above 0. */
export function pullPercent(state: PullState | null): number | null {
  if (!state || state.total === undefined || !(state.total > 0)) return null;
  return Math.round(((state.completed ?? 0) / state.total) * 100);
}
