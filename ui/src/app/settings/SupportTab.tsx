import { writeClipboardText } from "../../native/clipboard";
import { catalogIds } from "../../runtime/catalog";
import { selectCurrentModel } from "../sessions/sessionSelectors";
import { useAppStore, useAppStoreApi } from "../store/appStore";
import { diagnosticsText, webViewPlatform } from "./diagnostics";

export function SupportTab() {
  const store = useAppStoreApi();
  const diagnosticsCopyState = useAppStore((s) => s.diagnosticsCopyState);

  const copyDiagnostics = async () => {
    const app = store.getState();
    const text = diagnosticsText({
      mode: app.mode,
      documentsViewOpen: app.documentsViewOpen,
      ollamaStatus: app.ollamaStatus,
      currentModel: selectCurrentModel(app),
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
