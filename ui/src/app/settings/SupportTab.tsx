import { writeClipboardText } from "../../native/clipboard";
import { useApp } from "../AppContext";
import { catalogIds } from "../../runtime/catalog";
import { diagnosticsText, webViewPlatform } from "./diagnostics";

export function SupportTab() {
  const app = useApp();

  const copyDiagnostics = async () => {
    const text = diagnosticsText({
      mode: app.mode,
      documentsViewOpen: app.documentsViewOpen,
      ollamaStatus: app.ollamaStatus,
      currentModel: app.currentModel,
      catalogIds,
      platform: webViewPlatform(),
    });
    try {
      await writeClipboardText(text);
      app.setDiagnosticsCopyState("copied");
    } catch {
      app.setDiagnosticsCopyState("failed");
    }
  };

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
          <button type="button" className="settings-action-btn" onClick={copyDiagnostics}>
            Copy diagnostics
          </button>
        </div>
        {app.diagnosticsCopyState === "copied" && (
          <div className="settings-row-sub">Diagnostics copied.</div>
        )}
        {app.diagnosticsCopyState === "failed" && (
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
