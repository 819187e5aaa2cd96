import { useApp } from "../AppContext";
import { ModelPicker } from "../slots";
import { TrustBadges } from "./TrustBadges";

/** The bar at the top of the main column: model area, mode toggle, title and trust badges. */
export function ChatHeader() {
  const app = useApp();
  const workspaceMode = app.mode === "workspace";
  const editing = app.editingDocumentId !== null;

  let title: string;
  if (editing) title = app.editorTitle === "" ? "Untitled document" : app.editorTitle;
  else if (app.currentSession) title = app.currentSession.title;
  else title = workspaceMode ? "New workspace" : "New chat";

  return (
    <header className="chat-header">
      <div className="chat-header-main">
        <div className="model-area">
          <ModelPicker />
        </div>
        {workspaceMode && app.documentsViewOpen && app.currentBusy && (
          <span className="docs-generating-badge">
            {app.currentGenerating ? (
              <>
                <span className="history-spin" />
                Generating…
              </>
            ) : (
              "Queued…"
            )}
          </span>
        )}
        {workspaceMode && (
          <button
            type="button"
            className={[
              "docs-mode-toggle",
              app.documentsViewOpen ? "active" : "",
              editing ? "disabled" : "",
            ]
              .filter(Boolean)
              .join(" ")}
            disabled={editing}
            onClick={() => app.setDocumentsViewOpen((open) => !open)}
          >
            Documents
          </button>
        )}
        {!workspaceMode && (
          <button
            type="button"
            className={app.promptsManagerOpen ? "docs-mode-toggle active" : "docs-mode-toggle"}
            onClick={() => app.setPromptsManagerOpen((open) => !open)}
          >
            Prompts
          </button>
        )}
        <div className="chat-title">{title}</div>
      </div>
      <div className="header-right">
        <TrustBadges />
      </div>
    </header>
  );
}
