/** Placeholder for the "Remove this model?" confirmation view (see README.md in this folder). */
export function RemoveModelConfirm() {
  return (
    <div className="modal-overlay">
      <div className="modal-card" />
    </div>
  );
}
