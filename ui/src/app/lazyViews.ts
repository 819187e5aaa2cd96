import { lazyView } from "./lazyView";

// Views most sessions never open, or open once: their code comes when they are first shown.
export const SettingsModal = lazyView(async () => (await import("./settings/SettingsModal")).SettingsModal);
export const SetupWizard = lazyView(async () => (await import("./slots/SetupWizard")).SetupWizard);

/** Fetches every lazy view's code (tests draw them in the same render as the rest). */
export async function preloadLazyViews(): Promise<void> {
  await Promise.all([SettingsModal.preload(), SetupWizard.preload()]);
}
