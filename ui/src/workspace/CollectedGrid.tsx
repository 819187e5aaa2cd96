import { useAppStore } from "../app/store/appStore";
import { CollectedCard } from "./CollectedCard";
import { selectLiveItems } from "./workspaceSelectors";

/** The live collected items, and the row that makes a document of the picked ones. */
export function CollectedGrid() {
  const items = useAppStore(selectLiveItems);
  const picked = useAppStore((s) => s.selectedCollectedIds.length);
  return (
    <>
      <div className="docs-focus-section-header">
        <span className="docs-focus-section-label">Collected</span>
        {items.length > 0 && <span className="docs-focus-section-count">{items.length}</span>}
      </div>
      {items.length === 0 ? (
        <div className="docs-focus-empty">
          <p>No collected items yet.</p>
          <p>Use the + button on workspace blocks to collect content here.</p>
        </div>
      ) : (
        <div className="docs-focus-grid">
          {items.map((item) => (
            <CollectedCard key={item.id} item={item} />
          ))}
        </div>
      )}
      {picked > 0 && <CreateRow count={picked} />}
    </>
  );
}

function CreateRow({ count }: { count: number }) {
  const title = useAppStore((s) => s.newDocumentTitle);
  const setTitle = useAppStore((s) => s.setNewDocumentTitle);
  const create = useAppStore((s) => s.createDocumentFromSelection);
  return (
    <div className="docs-focus-create-row">
      <input
        className="docs-focus-title-input ws-doc-title-input"
        placeholder="Document title…"
        maxLength={45}
        value={title}
        onChange={(event) => setTitle(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") create();
        }}
      />
      <button className="ws-doc-create-btn" onClick={create}>
        {`Create document (${count})`}
      </button>
    </div>
  );
}
