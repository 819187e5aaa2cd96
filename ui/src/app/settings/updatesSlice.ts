import { checkForUpdate, downloadAndInstall, type UpdateRecord } from "../../native/updater";
import type { AppState } from "../store/appStore";
import type { AppSlice } from "../store/slice";

export type UpdateState =
  | "idle"
  | "checking"
  | "available"
  | "up-to-date"
  | "downloading"
  | "installing"
  | "error";

/**
 * The manual update check and install of the Updates tab. Two cells decide whether a check or an
 * install may start, so two clicks that arrive before the next render never start two runs; once
 * an install has succeeded nothing starts again until the program is restarted.
 */
export interface UpdatesSlice {
  updateState: UpdateState;
  availableUpdate: UpdateRecord | null;
  updateMessage: string | null;
  lastUpdateCheck: Date | null;
  checkForUpdates(): Promise<void>;
  installUpdate(): Promise<void>;
}

export const selectUpdateBusy = (s: AppState): boolean =>
  s.updateState === "checking" || s.updateState === "downloading" || s.updateState === "installing";

export const selectLastCheckedText = (s: AppState): string | null =>
  s.lastUpdateCheck ? s.lastUpdateCheck.toLocaleTimeString() : null;

export const createUpdatesSlice: AppSlice<UpdatesSlice> = (set) => {
  const busy = { current: false };
  const available = { current: null as UpdateRecord | null };
  return {
    updateState: "idle",
    availableUpdate: null,
    updateMessage: null,
    lastUpdateCheck: null,

    checkForUpdates: async () => {
      if (busy.current) return;
      busy.current = true;
      available.current = null;
      set({ updateState: "checking", availableUpdate: null, updateMessage: null });
      try {
        const update = await checkForUpdate();
        if (update) {
          available.current = update;
          set({ availableUpdate: update, updateState: "available", updateMessage: `Update ${update.version} is available.` });
        } else {
          set({ updateState: "up-to-date", updateMessage: "You're up to date." });
        }
      } catch {
        set({ availableUpdate: null, updateState: "error", updateMessage: "Update check unavailable right now." });
      }
      set({ lastUpdateCheck: new Date() });
      busy.current = false;
    },

    installUpdate: async () => {
      const update = available.current;
      if (busy.current || !update) return;
      busy.current = true;
      // Only a new check that finds an update offers the install again.
      available.current = null;
      set({ updateState: "downloading", updateMessage: `Downloading update ${update.version}...` });
      try {
        await downloadAndInstall(update, (progress) => {
          if (progress.event === "Finished") set({ updateState: "installing", updateMessage: "Installing update..." });
          else set({ updateState: "downloading" });
        });
        // busy stays set: the installed program needs a restart before anything else runs.
        set({ updateState: "installing", updateMessage: "Update installed. Restart Tolvane Local to finish." });
      } catch {
        set({ updateState: "error", updateMessage: "Update install unavailable right now." });
        busy.current = false;
      }
    },
  };
};
