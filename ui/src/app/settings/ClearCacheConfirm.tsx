import { useRef } from "react";
import { useFocusTrap } from "../focusTrap";
import { useAppStore, useAppStoreApi } from "../store/appStore";

/** "Clear document cache?": on "Clear" the cache database is emptied and the page forgets its copies. */
export function ClearCacheConfirm() {
  const store = useAppStoreApi();
  const close = useAppStore((s) => s.closeClearCacheConfirm);
  const cardRef = useRef<HTMLDivElement>(null);
  useFocusTrap(true, cardRef);

  const clear = () => {
    close();
    void store.getState().clearDocumentCache();
  };

  return (
    <div className="modal-overlay" onClick={close}>
      <div className="modal-card" ref={cardRef} onClick={(e) => e.stopPropagation()}>
        <div className="modal-title">Clear document cache?</div>
        <div className="modal-sub">
          Stored file index data will be deleted. Chat history is not affected. Files will be
          re-indexed when next used.
        </div>
        <div className="modal-actions">
          <button type="button" className="modal-cancel" onClick={close}>
            Cancel
          </button>
          <button type="button" className="modal-delete" onClick={clear}>
            Clear
          </button>
        </div>
      </div>
    </div>
  );
}
