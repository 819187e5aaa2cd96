import { useEffect, useLayoutEffect, useRef, type KeyboardEvent } from "react";
import type { OllamaStatus } from "../runtime/types";
import type { ChipHandlers } from "./presetChipDrag";
import { SHOWN_IN_CHAT, type AiEditPreset } from "./presets";

export interface ComposerProps {
  hidden?: boolean;
  composerText: string;
  setComposerText(text: string): void;
  composerDisabled: boolean;
  /** The current session holds the generation slot. */
  generating: boolean;
  /** The current session generates, waits in the queue or searches its files. */
  busy: boolean;
  documentsViewOpen: boolean;
  ollamaStatus: OllamaStatus;
  currentModel: string;
  installedModels: readonly string[];
  presets: readonly AiEditPreset[];
  quickPromptsOpen: boolean;
  setQuickPromptsOpen(open: boolean | ((open: boolean) => boolean)): void;
  chipHandlers(position: number, onClick: () => void, verticalOnly: boolean): ChipHandlers;
  /** The thinking chip, shown when the current model can think. */
  thinking: { active: boolean; toggle(): void } | null;
  /** The translate chip, shown in a workspace whose model can translate and that has searchable files. */
  translate: { active: boolean; toggle(): void } | null;
  onSend(): void;
  onStop(): void;
}

const INPUT_MAX_PX = 88;

export function composerPlaceholder(status: OllamaStatus, currentModel: string, installedModels: readonly string[]) {
  if (status === "not-installed") return "Ollama not installed";
  if (status === "unavailable") return "Ollama unavailable";
  if (status === "starting") return "Starting…";
  if (currentModel !== "") return "Message your AI…";
  if (installedModels.length === 0) return "No model installed";
  return "Choose a model above";
}

/** An on/off chip of the composer's tools (thinking, translate for search). */
function SwitchChip({ label, title, state }: { label: string; title: string; state: { active: boolean; toggle(): void } }) {
  return (
    <button className={state.active ? "think-chip active" : "think-chip"} title={title} onClick={state.toggle}>
      <span className="think-chip-dot" />
      {label}
    </button>
  );
}

/** The quick prompts, the thinking and translate chips, the input and the Send or Stop button. */
export function Composer(props: ComposerProps) {
  const { composerDisabled, quickPromptsOpen, setQuickPromptsOpen, busy } = props;
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const quickPromptsRef = useRef<HTMLDivElement>(null);
  const chipsShown = quickPromptsOpen && !composerDisabled;

  useEffect(() => {
    if (quickPromptsOpen && composerDisabled) setQuickPromptsOpen(false);
  }, [quickPromptsOpen, composerDisabled, setQuickPromptsOpen]);

  useEffect(() => {
    if (!chipsShown) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!quickPromptsRef.current?.contains(event.target as Node)) setQuickPromptsOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    return () => document.removeEventListener("pointerdown", onPointerDown);
  }, [chipsShown, setQuickPromptsOpen]);

  // When the session stops being busy, the input takes the focus back unless the user is elsewhere.
  const wasBusy = useRef(false);
  useEffect(() => {
    const active = document.activeElement;
    const free = active === null || active === document.body || active === inputRef.current;
    if (wasBusy.current && !busy && !props.documentsViewOpen && free) inputRef.current?.focus();
    wasBusy.current = busy;
  }, [busy, props.documentsViewOpen]);

  // The input grows with its text up to 88 px and scrolls beyond.
  useLayoutEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    input.style.height = "auto";
    const height = Math.min(input.scrollHeight, INPUT_MAX_PX);
    if (height > 0) input.style.height = `${height}px`;
    input.style.overflowY = input.scrollHeight > INPUT_MAX_PX ? "auto" : "hidden";
  }, [props.composerText]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    // An input method that is composing a character owns its Enter.
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    props.onSend();
  };

  const showTools = props.presets.length > 0 || props.thinking !== null || props.translate !== null;
  const pickPreset = (prompt: string) => {
    if (composerDisabled) return;
    props.setComposerText(prompt);
    setQuickPromptsOpen(false);
    inputRef.current?.focus();
  };

  return (
    <div className="chat-composer" hidden={props.hidden}>
      {showTools && (
        <div className="chat-prompt-tools" ref={quickPromptsRef}>
          {props.presets.length > 0 && (
            <div className="chat-quick-prompts">
              <button
                className={quickPromptsOpen ? "ai-edit-presets-trigger open" : "ai-edit-presets-trigger"}
                disabled={composerDisabled}
                onClick={() => setQuickPromptsOpen((open) => !open)}
              >
                {`Quick prompts ${quickPromptsOpen ? "▴" : "▾"}`}
              </button>
              {chipsShown && (
                <div className="ai-edit-presets-chips" data-chip-list="">
                  {props.presets.slice(0, SHOWN_IN_CHAT).map((preset, index) => (
                    <div
                      key={preset.id}
                      className="ai-edit-chip"
                      {...props.chipHandlers(index, () => pickPreset(preset.prompt), false)}
                    >
                      <span className="ai-edit-chip-label">{preset.title}</span>
                    </div>
                  ))}
                </div>
              )}
            </div>
          )}
          {props.thinking && (
            <SwitchChip
              label="Thinking"
              title="When on, the model reasons step-by-step before answering"
              state={props.thinking}
            />
          )}
          {props.translate && (
            <SwitchChip
              label="Translate for search"
              title="Experimental feature that can improve search in English documents when your question is written in another language."
              state={props.translate}
            />
          )}
        </div>
      )}
      <div className="input-row">
        <textarea
          ref={inputRef}
          className="chat-input"
          rows={1}
          value={props.composerText}
          disabled={composerDisabled}
          placeholder={composerPlaceholder(props.ollamaStatus, props.currentModel, props.installedModels)}
          onChange={(event) => props.setComposerText(event.target.value)}
          onKeyDown={onKeyDown}
        />
        {props.generating ? (
          <button className="send-btn stop" onClick={props.onStop}>
            Stop
          </button>
        ) : (
          <button
            className="send-btn"
            disabled={composerDisabled || props.composerText.trim() === ""}
            onClick={props.onSend}
          >
            Send
          </button>
        )}
      </div>
    </div>
  );
}
