import { useCallback, useRef, useState } from "react";
import { checkForUpdate, downloadAndInstall, type UpdateRecord } from "../../native/updater";

export type UpdateState =
  | "idle"
  | "checking"
  | "available"
  | "up-to-date"
  | "downloading"
  | "installing"
  | "error";

/**
 * The manual update check and install of the Updates tab. Two refs decide whether a check or an
 * install may start, so two clicks that arrive before the next render never start two runs; once
 * an install has succeeded nothing starts again until the program is restarted.
 */
export function useUpdates() {
  const [updateState, setUpdateState] = useState<UpdateState>("idle");
  const [availableUpdate, setAvailableUpdate] = useState<UpdateRecord | null>(null);
  const [updateMessage, setUpdateMessage] = useState<string | null>(null);
  const [lastUpdateCheck, setLastUpdateCheck] = useState<Date | null>(null);
  const busyRef = useRef(false);
  const availableRef = useRef<UpdateRecord | null>(null);

  const checkForUpdates = useCallback(async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setUpdateState("checking");
    setAvailableUpdate(null);
    availableRef.current = null;
    setUpdateMessage(null);
    try {
      const update = await checkForUpdate();
      if (update) {
        availableRef.current = update;
        setAvailableUpdate(update);
        setUpdateState("available");
        setUpdateMessage(`Update ${update.version} is available.`);
      } else {
        setUpdateState("up-to-date");
        setUpdateMessage("You're up to date.");
      }
    } catch {
      setAvailableUpdate(null);
      setUpdateState("error");
      setUpdateMessage("Update check unavailable right now.");
    }
    setLastUpdateCheck(new Date());
    busyRef.current = false;
  }, []);

  const installUpdate = useCallback(async () => {
    const update = availableRef.current;
    if (busyRef.current || !update) return;
    busyRef.current = true;
    // Only a new check that finds an update offers the install again.
    availableRef.current = null;
    setUpdateState("downloading");
    setUpdateMessage(`Downloading update ${update.version}...`);
    try {
      await downloadAndInstall(update, (progress) => {
        if (progress.event === "Finished") {
          setUpdateState("installing");
          setUpdateMessage("Installing update...");
        } else {
          setUpdateState("downloading");
        }
      });
      setUpdateState("installing");
      setUpdateMessage("Update installed. Restart Tolvane Local to finish.");
      // busyRef stays set: the installed program needs a restart before anything else runs.
    } catch {
      setUpdateState("error");
      setUpdateMessage("Update install unavailable right now.");
      busyRef.current = false;
    }
  }, []);

  const updateBusy =
    updateState === "checking" || updateState === "downloading" || updateState === "installing";
  const lastCheckedText = lastUpdateCheck
    ? lastUpdateCheck.toLocaleTimeString()
    : null;

  return {
    updateState,
    availableUpdate,
    updateMessage,
    lastUpdateCheck,
    updateBusy,
    lastCheckedText,
    checkForUpdates,
    installUpdate,
  };
}
