import { useAppStore } from "../app/store/appStore";
import { AiEditPanel } from "./AiEditPanel";
import { DraftSwitcher } from "./DraftSwitcher";

/** The open document's title and text, with its plain actions or the AI edit. */
export function DocumentEditor() {
  const aiEditOpen = useAppStore((s) => s.aiEditOpen);
  const hasDraft = useAppStore((s) => s.aiDraft !== null);
  const classes = ["doc-editor-area"];
  if (aiEditOpen) classes.push("ai-edit-active");
  if (aiEditOpen && !hasDraft) classes.push("ai-edit-compose");
  return (
    <div className={classes.join(" ")}>
      <TitleRow aiEditOpen={aiEditOpen} />
      {aiEditOpen && hasDraft && <DraftSwitcher />}
      <DocumentText />
      {aiEditOpen && !hasDraft && <AiEditPanel />}
    </div>
  );
}

function TitleRow({ aiEditOpen }: { aiEditOpen: boolean }) {
  const title = useAppStore((s) => s.editorTitle);
  const setTitle = useAppStore((s) => s.setEditorTitle);
  const running = useAppStore((s) => s.aiEditRunning);
  const save = useAppStore((s) => s.saveDocumentEdit);
  const cancel = useAppStore((s) => s.cancelDocumentEdit);
  const openAiEdit = useAppStore((s) => s.openAiEdit);
  const stop = useAppStore((s) => s.stopAiEdit);
  const exit = useAppStore((s) => s.closeDocumentEditor);
  return (
    <div className="doc-editor-title-row">
      <input
        className="doc-editor-title-input"
        placeholder="Document title"
        maxLength={45}
        autoFocus={!aiEditOpen}
        value={title}
        onChange={(event) => setTitle(event.target.value)}
      />
      <div className="doc-editor-actions">
        {!aiEditOpen && (
          <>
            <button className="doc-editor-save-btn" onClick={save}>
              Save
            </button>
            <button className="doc-editor-cancel-btn" onClick={cancel}>
              Cancel
            </button>
            <button className="doc-editor-ai-btn" onClick={openAiEdit}>
              ✦ AI
            </button>
          </>
        )}
        {aiEditOpen && running && (
          <button className="doc-editor-stop-ai-btn" onClick={stop}>
            Stop generation
          </button>
        )}
        {aiEditOpen && !running && (
          <button className="doc-editor-exit-ai-btn" onClick={exit}>
            Discard &amp; Exit
          </button>
        )}
      </div>
    </div>
  );
}

function DocumentText() {
  const body = useAppStore((s) => s.editorBody);
  const setBody = useAppStore((s) => s.setEditorBody);
  const draft = useAppStore((s) => s.aiDraft);
  const showDraft = useAppStore((s) => s.aiDraft !== null && s.draftView === "draft");
  return (
    <textarea
      className={showDraft ? "doc-editor-textarea ai-draft-view" : "doc-editor-textarea"}
      placeholder="Document content…"
      value={showDraft ? (draft ?? "") : body}
      readOnly={draft !== null}
      onChange={(event) => setBody(event.target.value)}
    />
  );
}
