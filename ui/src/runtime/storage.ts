import { defaultQuickPickerIds, sanitizeQuickPicker } from "./catalog";

export const QUICK_PICKER_KEY = "tolvane-quick-picker";
export const SETUP_COMPLETE_KEY = "tolvane-setup-complete";

export function loadQuickPickerIds(): string[] {
  try {
    const stored = localStorage.getItem(QUICK_PICKER_KEY);
    return stored === null ? defaultQuickPickerIds() : sanitizeQuickPicker(JSON.parse(stored));
  } catch {
    return defaultQuickPickerIds();
  }
}

export function saveQuickPickerIds(ids: readonly string[]): void {
  localStorage.setItem(QUICK_PICKER_KEY, JSON.stringify(ids));
}

export function loadSetupComplete(): boolean {
  try {
    return localStorage.getItem(SETUP_COMPLETE_KEY) === "true";
  } catch {
    return false;
  }
}
