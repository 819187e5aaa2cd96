import { useAppStore } from "../app/store/appStore";

/** The open block's text with Save and Cancel; its title is not editable. */
export function BlockEditor() {
  const content = useAppStore((s) => s.editingBlock?.content ?? "");
  const editBlockContent = useAppStore((s) => s.editBlockContent);
  const saveBlockEditor = useAppStore((s) => s.saveBlockEditor);
  const cancelBlockEditor = useAppStore((s) => s.cancelBlockEditor);
  return (
    <>
      <div className="ws-editor-body">
        <textarea
          className="ws-editor-textarea"
          placeholder="Content"
          autoFocus
          value={content}
          onChange={(event) => editBlockContent(event.target.value)}
        />
      </div>
      <div className="ws-editor-footer">
        <button className="ws-block-save-btn" onClick={saveBlockEditor}>
          Save
        </button>
        <button className="ws-block-cancel-btn" onClick={cancelBlockEditor}>
          Cancel
        </button>
      </div>
    </>
  );
}
