import { useAppStore } from "../store/appStore";

export function SupportTab() {
  const diagnosticsCopyState = useAppStore((s) => s.diagnosticsCopyState);
  const copyDiagnostics = useAppStore((s) => s.copyDiagnostics);

  return (
    <div className="settings-section">
      <div className="settings-section-label">Support</div>
      <div className="settings-row">
        <div className="settings-row-label">Copy safe diagnostics</div>
        <div className="settings-row-sub">
          Copies basic app status only. No documents, chats, prompts, AI outputs, file names or file
          paths are included.
        </div>
        <div className="settings-actions">
          <button type="button" className="settings-action-btn" onClick={() => void copyDiagnostics()}>
            Copy diagnostics
          </button>
        </div>
        {diagnosticsCopyState === "copied" && (
          <div className="settings-row-sub">Diagnostics copied.</div>
        )}
        {diagnosticsCopyState === "failed" && (
          <div className="settings-row-sub">Could not copy diagnostics.</div>
        )}
      </div>
      <div className="settings-row">
        <div className="settings-row-label">Contact support</div>
        <div className="settings-actions">
          <button type="button" className="settings-action-btn" disabled>
            Contact support
          </button>
        </div>
        <div className="settings-row-sub">Support link will be connected before release.</div>
      </div>
      <div className="settings-row">
        <div className="settings-row-label">Report a bug</div>
        <div className="settings-actions">
          <button type="button" className="settings-action-btn" disabled>
            Report a bug
          </button>
        </div>
        <div className="settings-row-sub">
          In-app bug reports will be connected in a later release step.
        </div>
      </div>
    </div>
  );
}
