import { lazyView } from "./lazyView";

// Views most sessions never open, or open once: their code is not part of the page's first load.
export const SettingsModal = lazyView(async () => (await import("./settings/SettingsModal")).SettingsModal);
export const SetupWizard = lazyView(async () => (await import("./slots/SetupWizard")).SetupWizard);

/** How long an idle moment is waited for before the code is fetched anyway. */
const IDLE_WAIT_LIMIT_MS = 2_000;

/**
 * Fetches the settings window's code (the model library with it) once the page has nothing else to
 * do, so that its first opening draws at once without weighing on the start-up.
 */
export function preloadSettingsWhenIdle(): void {
  const load = () => void SettingsModal.preload().catch(() => undefined);
  if (typeof requestIdleCallback === "function") requestIdleCallback(load, { timeout: IDLE_WAIT_LIMIT_MS });
  else setTimeout(load, IDLE_WAIT_LIMIT_MS);
}

/** Fetches every lazy view's code (tests draw them in the same render as the rest). */
export async function preloadLazyViews(): Promise<void> {
  await Promise.all([SettingsModal.preload(), SetupWizard.preload()]);
}
