import { useEffect, useState } from "react";
import { useAppStore } from "../app/store/appStore";
import { isDefaultBlockTitle } from "./blocks";
import { selectBlock } from "./workspaceSelectors";

const ADDED_MARK_MS = 1400;

/** One block in the panel: its type, actions, title unless a default one, and a hover preview. */
export function BlockCard({ id }: { id: string }) {
  const block = useAppStore(selectBlock(id));
  const sessionId = useAppStore((s) => s.activeWorkspaceId);
  const collectBlock = useAppStore((s) => s.collectBlock);
  const openBlockEditor = useAppStore((s) => s.openBlockEditor);
  const deleteBlock = useAppStore((s) => s.deleteBlock);
  const showBlockPreview = useAppStore((s) => s.showBlockPreview);
  const hideBlockPreview = useAppStore((s) => s.hideBlockPreview);
  const [confirming, setConfirming] = useState(false);
  const [added, setAdded] = useState(false);

  useEffect(() => {
    if (!added) return;
    const timer = setTimeout(() => setAdded(false), ADDED_MARK_MS);
    return () => clearTimeout(timer);
  }, [added]);

  if (!block) return null;
  return (
    <div className="ws-block-card">
      <div className="ws-block-meta">
        <span className="ws-block-type">{block.type}</span>
        <div className="ws-block-actions">
          {confirming ? (
            <>
              <span className="ws-block-confirm-text">Delete?</span>
              <button className="ws-block-confirm-yes" onClick={() => deleteBlock(block.id)}>
                Delete
              </button>
              <button className="ws-block-confirm-no" onClick={() => setConfirming(false)}>
                Cancel
              </button>
            </>
          ) : (
            <>
              <button
                className={added ? "ws-block-collect-btn collected" : "ws-block-collect-btn"}
                title="Add to Documents"
                onClick={() => {
                  collectBlock(block, sessionId);
                  setAdded(true);
                }}
              >
                {added ? "✓ Added" : "+ Add to doc"}
              </button>
              <button className="ws-block-edit-btn" onClick={() => openBlockEditor(block.id)}>
                Edit
              </button>
              <button className="ws-block-delete" title="Remove block" onClick={() => setConfirming(true)}>
                ×
              </button>
            </>
          )}
        </div>
      </div>
      {!isDefaultBlockTitle(block.title) && block.title !== "" && <div className="ws-block-title">{block.title}</div>}
      {block.content !== "" && (
        <div
          className="ws-block-preview"
          onMouseEnter={(event) => showBlockPreview(block.content, event.currentTarget.getBoundingClientRect())}
          onMouseLeave={hideBlockPreview}
        >
          {block.content}
        </div>
      )}
    </div>
  );
}
