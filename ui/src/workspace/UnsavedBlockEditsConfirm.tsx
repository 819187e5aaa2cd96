import { useRef } from "react";
import { useFocusTrap } from "../app/focusTrap";
import { useAppStore } from "../app/store/appStore";

/** Asked when a session switch would leave the block editor open. */
export function UnsavedBlockEditsConfirm() {
  const resolve = useAppStore((s) => s.resolveUnsavedBlockEdits);
  const cardRef = useRef<HTMLDivElement>(null);
  useFocusTrap(true, cardRef);
  return (
    <div className="modal-overlay" onClick={() => resolve("stay")}>
      <div className="modal-card" ref={cardRef} onClick={(event) => event.stopPropagation()}>
        <div className="modal-title">Unsaved block edits</div>
        <div className="modal-sub">You have unsaved changes in this block. What would you like to do?</div>
        <div className="modal-actions modal-actions--three">
          <button className="modal-cancel" onClick={() => resolve("stay")}>
            Keep editing
          </button>
          <button className="modal-save-switch" onClick={() => resolve("save")}>
            Save &amp; switch
          </button>
          <button className="modal-delete" onClick={() => resolve("discard")}>
            Discard &amp; switch
          </button>
        </div>
      </div>
    </div>
  );
}
