import { useAppStore } from "../app/store/appStore";

/** "Original" / "AI Draft" with the draft's discard mark, and what to do with the draft. */
export function DraftSwitcher() {
  const view = useAppStore((s) => s.draftView);
  const setView = useAppStore((s) => s.setDraftView);
  const discard = useAppStore((s) => s.discardAiDraft);
  const saveAsNew = useAppStore((s) => s.saveDraftAsNew);
  const replace = useAppStore((s) => s.replaceWithDraft);
  return (
    <div className="ai-draft-switcher">
      <button className={view === "original" ? "ai-draft-switch-btn active" : "ai-draft-switch-btn"} onClick={() => setView("original")}>
        Original
      </button>
      <button
        className={
          view === "draft" ? "ai-draft-switch-btn ai-draft-switch-btn--draft active" : "ai-draft-switch-btn ai-draft-switch-btn--draft"
        }
        onClick={() => setView("draft")}
      >
        <span className="ai-draft-switch-main">AI Draft</span>
        <span
          className="ai-draft-switch-discard"
          role="button"
          aria-label="Discard AI draft"
          onClick={(event) => {
            event.stopPropagation();
            discard();
          }}
        >
          ×
        </span>
      </button>
      <div className="ai-edit-panel-actions-right">
        <button className="ai-save-new-btn" onClick={saveAsNew}>
          Save as new
        </button>
        <button className="ai-accept-btn" onClick={replace}>
          Replace current
        </button>
      </div>
    </div>
  );
}
