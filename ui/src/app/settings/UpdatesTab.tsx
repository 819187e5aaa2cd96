import { useApp } from "../AppContext";
import { APP_VERSION } from "../version";

export function UpdatesTab() {
  const app = useApp();
  return (
    <div className="settings-section settings-section--updates">
      <div className="settings-section-label">Updates</div>
      <div className="settings-row">
        <div className="settings-row-label">Current version</div>
        <div className="settings-row-sub">Version {APP_VERSION}</div>
      </div>
      <div className="settings-row settings-update-status">
        <div className="settings-row-label">Status</div>
        {app.updateMessage !== null ? (
          <div className="settings-row-sub" role={app.updateState === "error" ? "alert" : "status"}>
            {app.updateMessage}
          </div>
        ) : (
          <div className="settings-row-sub">No update check has run yet.</div>
        )}
        <div className="settings-row-sub">Last checked: {app.lastCheckedText ?? "Not yet"}</div>
      </div>
      <div className="settings-actions">
        <button
          type="button"
          className="settings-action-btn"
          disabled={app.updateBusy}
          onClick={() => void app.checkForUpdates()}
        >
          {app.updateState === "checking" ? "Checking..." : "Check for updates"}
        </button>
        {app.availableUpdate !== null && app.updateState === "available" && (
          <button
            type="button"
            className="settings-action-btn settings-action-btn--primary"
            disabled={app.updateBusy}
            onClick={() => void app.installUpdate()}
          >
            Install update
          </button>
        )}
      </div>
    </div>
  );
}
