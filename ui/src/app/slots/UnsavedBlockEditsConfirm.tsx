/** Placeholder for the "Unsaved block edits" confirmation view (see README.md in this folder). */
export function UnsavedBlockEditsConfirm() {
  return (
    <div className="modal-overlay">
      <div className="modal-card" />
    </div>
  );
}
