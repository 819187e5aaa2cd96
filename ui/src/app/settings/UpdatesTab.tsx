import { useAppStore } from "../store/appStore";
import { APP_VERSION } from "../version";
import { selectLastCheckedText, selectUpdateBusy } from "./updatesSlice";

export function UpdatesTab() {
  const updateState = useAppStore((s) => s.updateState);
  const updateMessage = useAppStore((s) => s.updateMessage);
  const availableUpdate = useAppStore((s) => s.availableUpdate);
  const lastCheckedText = useAppStore(selectLastCheckedText);
  const updateBusy = useAppStore(selectUpdateBusy);
  const checkForUpdates = useAppStore((s) => s.checkForUpdates);
  const installUpdate = useAppStore((s) => s.installUpdate);
  return (
    <div className="settings-section settings-section--updates">
      <div className="settings-section-label">Updates</div>
      <div className="settings-row">
        <div className="settings-row-label">Current version</div>
        <div className="settings-row-sub">Version {APP_VERSION}</div>
      </div>
      <div className="settings-row settings-update-status">
        <div className="settings-row-label">Status</div>
        {updateMessage !== null ? (
          <div className="settings-row-sub" role={updateState === "error" ? "alert" : "status"}>
            {updateMessage}
          </div>
        ) : (
          <div className="settings-row-sub">No update check has run yet.</div>
        )}
        <div className="settings-row-sub">Last checked: {lastCheckedText ?? "Not yet"}</div>
      </div>
      <div className="settings-actions">
        <button
          type="button"
          className="settings-action-btn"
          disabled={updateBusy}
          onClick={() => void checkForUpdates()}
        >
          {updateState === "checking" ? "Checking..." : "Check for updates"}
        </button>
        {availableUpdate !== null && updateState === "available" && (
          <button
            type="button"
            className="settings-action-btn settings-action-btn--primary"
            disabled={updateBusy}
            onClick={() => void installUpdate()}
          >
            Install update
          </button>
        )}
      </div>
    </div>
  );
}
