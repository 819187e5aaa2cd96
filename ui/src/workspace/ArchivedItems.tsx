import { useAppStore } from "../app/store/appStore";
import { CollectedCardText, kindWord } from "./CollectedCard";
import { selectArchivedItems } from "./workspaceSelectors";

/** The archived collected items behind a toggle; they can be restored or deleted, not picked. */
export function ArchivedItems() {
  const items = useAppStore(selectArchivedItems);
  const open = useAppStore((s) => s.archivedOpen);
  const toggle = useAppStore((s) => s.toggleArchivedOpen);
  const restore = useAppStore((s) => s.restoreCollectedItem);
  const remove = useAppStore((s) => s.deleteCollectedItem);
  if (items.length === 0) return null;
  return (
    <div className="docs-focus-archived">
      <button className="docs-focus-archived-toggle" onClick={toggle}>
        {open ? "Hide archived" : `Show archived (${items.length})`}
      </button>
      {open && (
        <div className="docs-focus-archived-grid">
          {items.map((item) => (
            <div key={item.id} className="docs-focus-archived-card">
              <div className="docs-focus-card-meta">
                <span className="ws-block-type">{kindWord(item)}</span>
                <div className="docs-focus-card-actions">
                  <button className="docs-focus-restore-btn" title="Restore" onClick={() => restore(item.id)}>
                    ↩
                  </button>
                  <button className="ws-block-delete" title="Delete permanently" onClick={() => remove(item.id)}>
                    ×
                  </button>
                </div>
              </div>
              <CollectedCardText item={item} />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
