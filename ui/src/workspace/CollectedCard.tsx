import { useAppStore } from "../app/store/appStore";
import { isDefaultBlockTitle } from "./blocks";
import { REPLY_SOURCE_TYPE } from "./documents";
import type { CollectedItem } from "./types";
import { selectPickNumber } from "./workspaceSelectors";

/** The kind word of a collected card: "msg" for a reply, else the block's type. */
export function kindWord(item: CollectedItem): string {
  return item.sourceType === REPLY_SOURCE_TYPE ? "msg" : item.sourceType;
}

/** The title unless a default one, and the text with the hover preview. */
export function CollectedCardText({ item }: { item: CollectedItem }) {
  const showBlockPreview = useAppStore((s) => s.showBlockPreview);
  const hideBlockPreview = useAppStore((s) => s.hideBlockPreview);
  const title = item.title ?? "";
  const content = item.content ?? "";
  return (
    <>
      {title !== "" && !isDefaultBlockTitle(title) && <div className="docs-focus-card-title">{title}</div>}
      {content !== "" && (
        <div
          className="docs-focus-card-preview"
          onMouseEnter={(event) => showBlockPreview(content, event.currentTarget.getBoundingClientRect())}
          onMouseLeave={hideBlockPreview}
        >
          {content}
        </div>
      )}
    </>
  );
}

/** One live collected item; a click picks it or puts it back. */
export function CollectedCard({ item }: { item: CollectedItem }) {
  const pick = useAppStore(selectPickNumber(item.id));
  const toggle = useAppStore((s) => s.toggleCollectedSelection);
  const archive = useAppStore((s) => s.archiveCollectedItem);
  const remove = useAppStore((s) => s.deleteCollectedItem);
  return (
    <div className={pick > 0 ? "docs-focus-card selected" : "docs-focus-card"} onClick={() => toggle(item.id)}>
      <div className="docs-focus-card-meta">
        <span className="ws-block-type">{kindWord(item)}</span>
        {pick > 0 && <span className="ws-collected-order">{pick}</span>}
        <div className="docs-focus-card-actions">
          <button
            className="docs-focus-archive-btn"
            title="Archive"
            onClick={(event) => {
              event.stopPropagation();
              archive(item.id);
            }}
          >
            ⊙
          </button>
          <button
            className="ws-block-delete"
            title="Remove"
            onClick={(event) => {
              event.stopPropagation();
              remove(item.id);
            }}
          >
            ×
          </button>
        </div>
      </div>
      <CollectedCardText item={item} />
    </div>
  );
}
