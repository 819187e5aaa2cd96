import type { RequestOptions } from "../../chat/types";
import type { AppSlice } from "../store/slice";
import { keepAliveFor, loadSettings, numCtxFor, storeSettings, temperatureFor, type AppSettings } from "./appSettings";

/** The AI settings in use, read once when the store is created and written on every change. */
export interface SettingsSlice {
  settings: AppSettings;
  saveSettings(change: Partial<AppSettings>): void;
  /** The request values of the settings in use, read when a generation starts. */
  requestOptions(): RequestOptions;
}

export const createSettingsSlice: AppSlice<SettingsSlice> = (set, get) => ({
  settings: loadSettings(),
  // Each change builds on the record in the store, so changes made one after the other all survive.
  saveSettings: (change) =>
    set((state) => {
      const settings: AppSettings = { ...state.settings, ...change };
      storeSettings(settings);
      return { settings };
    }),
  requestOptions: () => {
    const { settings } = get();
    return {
      numCtx: numCtxFor(settings.contextSize),
      keepAlive: keepAliveFor(settings.keepAlive),
      temperature: temperatureFor(settings.responseStyle),
    };
  },
});
