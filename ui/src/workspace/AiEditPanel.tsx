import { useLayoutEffect, useRef } from "react";
import { isBuiltInPreset } from "../chat/presets";
import { usePresetChipDrag } from "../chat/presetChipDrag";
import { selectModelReady } from "../chat/chatSelectors";
import { useAppStore } from "../app/store/appStore";

/** The instruction, the presets and Apply of an AI edit that has no draft yet. */
export function AiEditPanel() {
  const instruction = useAppStore((s) => s.aiEditInstruction);
  const setInstruction = useAppStore((s) => s.setAiEditInstruction);
  const running = useAppStore((s) => s.aiEditRunning);
  const error = useAppStore((s) => s.aiEditError);
  const modelReady = useAppStore(selectModelReady);
  const runAiEdit = useAppStore((s) => s.runAiEdit);
  const box = useRef<HTMLTextAreaElement>(null);

  // The box grows with its text between the heights the style sheet gives, then scrolls.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    element.style.height = "auto";
    element.style.height = `${element.scrollHeight}px`;
  }, [instruction]);

  const canApply = instruction.trim() !== "" && modelReady && !running;
  return (
    <div className="ai-edit-panel">
      <PresetsRow running={running} />
      <textarea
        ref={box}
        className="ai-edit-instruction"
        rows={3}
        placeholder="Describe what you'd like to change in this document…"
        autoFocus
        disabled={running}
        value={instruction}
        onChange={(event) => setInstruction(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            void runAiEdit();
          }
        }}
      />
      {error && <div className="ai-edit-error">{error}</div>}
      {running && (
        <div className="ai-edit-busy-hint" role="status" aria-live="polite">
          <span className="history-spin" />
          Applying AI edit…
        </div>
      )}
      <div className="ai-edit-panel-actions">
        <button className="ai-edit-apply-btn" disabled={!canApply} onClick={() => void runAiEdit()}>
          {running ? "Generating…" : "Apply"}
        </button>
      </div>
    </div>
  );
}

function PresetsRow({ running }: { running: boolean }) {
  const open = useAppStore((s) => s.aiEditPresetsOpen);
  const formOpen = useAppStore((s) => s.newPromptOpen);
  const presets = useAppStore((s) => s.presets);
  const reorderPreset = useAppStore((s) => s.reorderPreset);
  const toggle = useAppStore((s) => s.toggleAiEditPresets);
  const addPreset = useAppStore((s) => s.addAiEditPreset);
  const applyPreset = useAppStore((s) => s.applyAiEditPreset);
  const deletePreset = useAppStore((s) => s.deletePreset);
  const { chipHandlers } = usePresetChipDrag(reorderPreset);
  return (
    <>
      <div className="ai-edit-presets-row">
        <button className={open ? "ai-edit-presets-trigger open" : "ai-edit-presets-trigger"} disabled={running} onClick={toggle}>
          {`Quick prompts ${open ? "▴" : "▾"}`}
        </button>
        <button className="ai-edit-add-preset-btn" disabled={running || formOpen} onClick={addPreset}>
          + Add preset
        </button>
      </div>
      {open && (
        <div className="ai-edit-presets-chips" data-chip-list="">
          {presets.map((preset, index) => (
            <div key={preset.id} className="ai-edit-chip" {...chipHandlers(index, () => applyPreset(preset.prompt), false)}>
              <span className="ai-edit-chip-label">{preset.title}</span>
              {!isBuiltInPreset(preset) && (
                <button className="ai-edit-chip-delete" title="Remove" onClick={() => deletePreset(preset.id)}>
                  ×
                </button>
              )}
            </div>
          ))}
        </div>
      )}
    </>
  );
}
