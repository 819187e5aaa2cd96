import { useRef } from "react";
import { useFocusTrap } from "../app/focusTrap";
import type { ModelRuntime } from "./runtimeActions";
import type { RuntimeCells } from "./runtimeSlice";

/** The part of the runtime's state that the question draws. */
export const REMOVE_MODEL_CELLS = ["modelPendingRemoval"] as const;

interface RemoveModelConfirmProps {
  cells: Pick<RuntimeCells, (typeof REMOVE_MODEL_CELLS)[number]>;
  runtime: ModelRuntime;
}

/**
 * Asks before a model is deleted from the device; shown while `modelPendingRemoval` is set. It
 * opens with the focus on its first button, "Cancel", and Escape cancels it alone.
 */
export function RemoveModelConfirm({ cells, runtime }: RemoveModelConfirmProps) {
  const model = cells.modelPendingRemoval;
  const cancel = runtime.cancelModelRemoval;
  const cardRef = useRef<HTMLDivElement>(null);
  useFocusTrap(model !== null, cardRef, cancel);
  if (model === null) return null;
  return (
    <div className="modal-overlay" onClick={cancel}>
      <div className="modal-card" ref={cardRef} onClick={(event) => event.stopPropagation()}>
        <div className="modal-title">Remove this model?</div>
        <div className="modal-sub">This will delete it from your device. You can reinstall it later.</div>
        <div className="modal-actions">
          <button className="modal-cancel" onClick={cancel}>
            Cancel
          </button>
          <button className="modal-delete" onClick={() => void runtime.removeInstalledModel(model)}>
            Remove
          </button>
        </div>
      </div>
    </div>
  );
}
