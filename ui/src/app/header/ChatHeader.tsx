import { selectCurrentBusy, selectCurrentGenerating } from "../../chat/chatSelectors";
import { selectCurrentSession } from "../sessions/sessionSelectors";
import { ModelPicker } from "../slots";
import { useAppStore } from "../store/appStore";
import { TrustBadges } from "./TrustBadges";

/** The bar at the top of the main column: model area, mode toggle, title and trust badges. */
export function ChatHeader() {
  const workspaceMode = useAppStore((s) => s.mode === "workspace");
  const editing = useAppStore((s) => s.editingDocumentId !== null);
  const editorTitle = useAppStore((s) => s.editorTitle);
  const sessionTitle = useAppStore((s) => selectCurrentSession(s)?.title ?? null);
  const documentsViewOpen = useAppStore((s) => s.documentsViewOpen);
  const toggleDocumentsView = useAppStore((s) => s.toggleDocumentsView);
  const promptsManagerOpen = useAppStore((s) => s.promptsManagerOpen);
  const togglePromptsManager = useAppStore((s) => s.togglePromptsManager);
  const currentBusy = useAppStore(selectCurrentBusy);
  const currentGenerating = useAppStore(selectCurrentGenerating);

  let title: string;
  if (editing) title = editorTitle === "" ? "Untitled document" : editorTitle;
  else if (sessionTitle !== null) title = sessionTitle;
  else title = workspaceMode ? "New workspace" : "New chat";

  return (
    <header className="chat-header">
      <div className="chat-header-main">
        <div className="model-area">
          <ModelPicker />
        </div>
        {workspaceMode && documentsViewOpen && currentBusy && (
          <span className="docs-generating-badge">
            {currentGenerating ? (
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
              documentsViewOpen ? "active" : "",
              editing ? "disabled" : "",
            ]
              .filter(Boolean)
              .join(" ")}
            disabled={editing}
            onClick={toggleDocumentsView}
          >
            Documents
          </button>
        )}
        {!workspaceMode && (
          <button
            type="button"
            className={promptsManagerOpen ? "docs-mode-toggle active" : "docs-mode-toggle"}
            onClick={togglePromptsManager}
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
