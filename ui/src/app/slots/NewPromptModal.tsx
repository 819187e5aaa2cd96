/** Placeholder for the "New prompt" form view (see README.md in this folder). */
export function NewPromptModal() {
  return (
    <div className="modal-overlay">
      <div className="modal-card" />
    </div>
  );
}
