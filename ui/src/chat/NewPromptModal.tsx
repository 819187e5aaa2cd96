import { useRef } from "react";
import { useFocusTrap } from "../app/focusTrap";
import { PRESET_TITLE_MAX } from "./presets";

export interface NewPromptModalProps {
  title: string;
  setTitle(title: string): void;
  prompt: string;
  setPrompt(prompt: string): void;
  save(): void;
  close(): void;
}

/** The "New prompt" form; saving needs both fields non-blank. */
export function NewPromptModal({ title, setTitle, prompt, setPrompt, save, close }: NewPromptModalProps) {
  const canSave = title.trim() !== "" && prompt.trim() !== "";
  const cardRef = useRef<HTMLDivElement>(null);
  const titleRef = useRef<HTMLInputElement>(null);
  useFocusTrap(true, cardRef, undefined, titleRef);
  return (
    <div
      className="modal-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div ref={cardRef} className="modal-card" style={{ width: 420, minWidth: 280, minHeight: 220, resize: "both", overflow: "auto" }}>
        <div className="ai-edit-add-form-header">
          <span className="ai-edit-add-form-label">New prompt</span>
          <div className="ai-edit-add-form-actions">
            <button className="ai-edit-add-cancel-btn" onClick={close}>
              Cancel
            </button>
            <button className="ai-edit-add-save-btn" disabled={!canSave} onClick={save}>
              Save Prompt
            </button>
          </div>
        </div>
        <input
          ref={titleRef}
          className="ai-edit-add-title"
          maxLength={PRESET_TITLE_MAX}
          placeholder="Short title (e.g. Tighten this section)"
          value={title}
          onChange={(event) => setTitle(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") save();
          }}
        />
        <textarea
          className="ai-edit-add-prompt"
          rows={6}
          placeholder="Full prompt text…"
          value={prompt}
          onChange={(event) => setPrompt(event.target.value)}
        />
      </div>
    </div>
  );
}
