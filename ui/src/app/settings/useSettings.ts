import { useCallback, useState } from "react";
import { loadSettings, storeSettings, type AppSettings } from "./appSettings";

/** The AI settings in use, read once when the root view is created and written on every change. */
export function useSettings() {
  const [settings, setSettings] = useState<AppSettings>(() => loadSettings());

  // Each change builds on the previous record inside one update, so changes that arrive before
  // the next render all survive.
  const saveSettings = useCallback((change: Partial<AppSettings>) => {
    setSettings((previous) => {
      const next: AppSettings = { ...previous, ...change };
      storeSettings(next);
      return next;
    });
  }, []);

  return { settings, saveSettings };
}
