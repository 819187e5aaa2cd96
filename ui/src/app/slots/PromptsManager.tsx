/** Placeholder for the "Quick Prompts" manager view (see README.md in this folder). */
export function PromptsManager() {
  return (
    <div className="modal-overlay">
      <div className="modal-card" />
    </div>
  );
}
