import { useEffect, useRef } from "react";
import { AppContext } from "./AppContext";
import { AppShell } from "./AppShell";
import { defaultStartupServices, runStartup, type StartupServices } from "./startup/runStartup";
import { useAppState } from "./useAppState";

/** The page's one root view: it holds all of the page's state and lays out every view. */
export function App({ services = defaultStartupServices }: { services?: StartupServices }) {
  const app = useAppState();
  const startupDone = useRef(false);
  const firstApp = useRef(app);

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
    void runStartup(firstApp.current, services);
  }, [services]);

  return (
    <AppContext.Provider value={app}>
      <AppShell />
    </AppContext.Provider>
  );
}
