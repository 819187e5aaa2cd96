/** Placeholder for the "Open official website?" confirmation view (see README.md in this folder). */
export function OllamaWebsiteConfirm() {
  return (
    <div className="modal-overlay">
      <div className="modal-card" />
    </div>
  );
}
