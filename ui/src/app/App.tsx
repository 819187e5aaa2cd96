import { useEffect, useRef, useState } from "react";
import { AppShell } from "./AppShell";
import { preloadSettingsWhenIdle } from "./lazyViews";
import { defaultStartupServices, runStartup, type StartupServices } from "./startup/runStartup";
import { AppEffects } from "./store/AppEffects";
import { AppStoreContext, createAppStore } from "./store/appStore";

/** The page's one root view: it creates the page's store and lays out every view. */
export function App({ services = defaultStartupServices }: { services?: StartupServices }) {
  const [store] = useState(createAppStore);
  const startupDone = useRef(false);

  useEffect(() => {
    // The page has one theme; clear what an earlier theme switch may have left behind.
    document.documentElement.removeAttribute("data-theme");
    try {
      localStorage.removeItem("tolvane-theme");
    } catch {
      // Storage refused: nothing was stored either.
    }
    // A development check mounts views twice; the start-up still runs once.
    if (startupDone.current) return;
    startupDone.current = true;
    void runStartup(store, services).then(preloadSettingsWhenIdle);
  }, [store, services]);

  return (
    <AppStoreContext.Provider value={store}>
      <AppEffects />
      <AppShell />
    </AppStoreContext.Provider>
  );
}
