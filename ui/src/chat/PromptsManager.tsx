import { useEffect, useRef } from "react";
import { useFocusTrap } from "../app/focusTrap";
import { previewPosition, useHoverPreview } from "../app/hoverPreview";
import type { ChipHandlers } from "./presetChipDrag";
import { SHOWN_IN_CHAT, isBuiltInPreset, type AiEditPreset } from "./presets";
import type { PromptPreview } from "./chatSlice";

export interface PromptsManagerProps {
  presets: readonly AiEditPreset[];
  chipHandlers(position: number, onClick: () => void, verticalOnly: boolean): ChipHandlers;
  isDragging(): boolean;
  deletePreset(id: string): void;
  openNewPrompt(): void;
  close(): void;
  promptPreview: PromptPreview | null;
  setPromptPreview(preview: PromptPreview | null): void;
}

/** The "Quick Prompts" window: the saved prompts in the user's order, with add, delete and reorder. */
export function PromptsManager(props: PromptsManagerProps) {
  const { presets, promptPreview } = props;
  const preview = useHoverPreview<PromptPreview>(props.setPromptPreview);
  const previewRef = useRef<HTMLDivElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  useFocusTrap(true, cardRef);
  const close = () => {
    preview.close();
    props.close();
  };

  // While a preview shows, the wheel scrolls the preview instead of the list under it. The listener
  // is not passive, so it can keep the list still.
  const { isDragging } = props;
  useEffect(() => {
    const card = cardRef.current;
    if (!card || !promptPreview) return;
    const onWheel = (event: globalThis.WheelEvent) => {
      if (isDragging() || !previewRef.current) return;
      event.preventDefault();
      previewRef.current.scrollTop += event.deltaY;
    };
    card.addEventListener("wheel", onWheel, { passive: false });
    return () => card.removeEventListener("wheel", onWheel);
  }, [promptPreview, isDragging]);

  const chip = (preset: AiEditPreset, position: number) => (
    <div
      key={preset.id}
      className="ai-edit-chip"
      {...props.chipHandlers(position, () => undefined, true)}
      onMouseEnter={(event) => {
        const rect = event.currentTarget.getBoundingClientRect();
        preview.show(() =>
          props.isDragging()
            ? null
            : { prompt: preset.prompt, ...previewPosition(rect, { width: window.innerWidth, height: window.innerHeight }) },
        );
      }}
      onMouseLeave={preview.hide}
    >
      <span className="ai-edit-chip-label">{preset.title}</span>
      {isBuiltInPreset(preset) ? (
        <span className="ai-edit-chip-builtin-badge">Default</span>
      ) : (
        <button className="ai-edit-chip-delete" title="Remove" onClick={() => props.deletePreset(preset.id)}>
          ×
        </button>
      )}
    </div>
  );

  return (
    <div
      className="modal-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div className="modal-card" style={{ maxWidth: 420 }} ref={cardRef}>
        <div className="ai-edit-presets-row">
          <div className="modal-title">Quick Prompts</div>
          <button className="ai-edit-add-preset-btn" onClick={props.openNewPrompt}>
            + Add prompt
          </button>
          <button className="ai-edit-add-cancel-btn" onClick={close}>
            Close
          </button>
        </div>
        {presets.length === 0 ? (
          <div className="modal-sub">No saved prompts yet. Use "+ Add prompt" to create one.</div>
        ) : (
          <div data-chip-list="">
            <div className="pm-chat-group">
              <div className="pm-chat-group-label">Shown in chat</div>
              <div className="ai-edit-presets-chips">
                {presets.slice(0, SHOWN_IN_CHAT).map((preset, index) => chip(preset, index))}
              </div>
            </div>
            {presets.length > SHOWN_IN_CHAT && (
              <div>
                <div className="pm-chat-group-label">Library only</div>
                <div className="ai-edit-presets-chips">
                  {presets.slice(SHOWN_IN_CHAT).map((preset, index) => chip(preset, SHOWN_IN_CHAT + index))}
                </div>
              </div>
            )}
          </div>
        )}
      </div>
      {promptPreview && (
        <div
          ref={previewRef}
          className="pm-prompt-preview"
          style={{ top: promptPreview.top, left: promptPreview.left }}
          onMouseEnter={preview.keep}
          onMouseLeave={preview.close}
        >
          {promptPreview.prompt}
        </div>
      )}
    </div>
  );
}
