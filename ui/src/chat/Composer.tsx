import { useEffect, useLayoutEffect, useRef, type KeyboardEvent } from "react";
import { selectCurrentModel, selectCurrentSession } from "../app/sessions/sessionSelectors";
import { useAppStore, useAppStoreApi } from "../app/store/appStore";
import type { OllamaStatus } from "../runtime/types";
import { selectCurrentBusy, selectCurrentGenerating, selectModelReady } from "./chatSelectors";
import { hasSearchableFiles } from "./generation";
import { usePresetChipDrag } from "./presetChipDrag";
import { SHOWN_IN_CHAT } from "./presets";
import { isThinkCapable, isTranslateAvailable } from "./prompts";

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
export function Composer({ hidden }: { hidden?: boolean }) {
  const store = useAppStoreApi();
  const reorderPreset = useAppStore((s) => s.reorderPreset);
  const { chipHandlers } = usePresetChipDrag(reorderPreset);
  const currentModel = useAppStore(selectCurrentModel);
  const sessionId = useAppStore((s) => selectCurrentSession(s)?.id ?? null);
  const thinkEnabled = useAppStore((s) => selectCurrentSession(s)?.thinkEnabled === true);
  const searchable = useAppStore((s) => {
    const session = selectCurrentSession(s);
    return session !== null && hasSearchableFiles(session);
  });
  const workspaceMode = useAppStore((s) => s.mode === "workspace");
  const translateActive = useAppStore((s) => sessionId !== null && s.translateToggles.get(sessionId) === true);
  const modelReady = useAppStore(selectModelReady);
  const busy = useAppStore(selectCurrentBusy);
  const generating = useAppStore(selectCurrentGenerating);
  const composerText = useAppStore((s) => s.composerText);
  const setComposerText = useAppStore((s) => s.setComposerText);
  const documentsViewOpen = useAppStore((s) => s.documentsViewOpen);
  const ollamaStatus = useAppStore((s) => s.ollamaStatus);
  const installedModels = useAppStore((s) => s.installedModels);
  const presets = useAppStore((s) => s.presets);
  const quickPromptsOpen = useAppStore((s) => s.quickPromptsOpen);
  const setQuickPromptsOpen = useAppStore((s) => s.setQuickPromptsOpen);
  const composerDisabled = !modelReady || busy;
  // The thinking chip shows when the current model can think; the translate chip in a workspace
  // whose model can translate and that has searchable files.
  const thinking =
    isThinkCapable(currentModel) && sessionId !== null
      ? { active: thinkEnabled, toggle: store.getState().toggleThinking }
      : null;
  const translate =
    workspaceMode && sessionId !== null && isTranslateAvailable(currentModel) && searchable
      ? { active: translateActive, toggle: () => store.getState().toggleTranslate(sessionId) }
      : null;
  const onSend = () => void store.getState().sendMessage();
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
    if (wasBusy.current && !busy && !documentsViewOpen && free) inputRef.current?.focus();
    wasBusy.current = busy;
  }, [busy, documentsViewOpen]);

  // The input grows with its text up to 88 px and scrolls beyond.
  useLayoutEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    input.style.height = "auto";
    const height = Math.min(input.scrollHeight, INPUT_MAX_PX);
    if (height > 0) input.style.height = `${height}px`;
    input.style.overflowY = input.scrollHeight > INPUT_MAX_PX ? "auto" : "hidden";
  }, [composerText]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    // An input method that is composing a character owns its Enter.
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    onSend();
  };

  const showTools = presets.length > 0 || thinking !== null || translate !== null;
  const pickPreset = (prompt: string) => {
    if (composerDisabled) return;
    setComposerText(prompt);
    setQuickPromptsOpen(false);
    inputRef.current?.focus();
  };

  return (
    <div className="chat-composer" hidden={hidden}>
      {showTools && (
        <div className="chat-prompt-tools" ref={quickPromptsRef}>
          {presets.length > 0 && (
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
                  {presets.slice(0, SHOWN_IN_CHAT).map((preset, index) => (
                    <div
                      key={preset.id}
                      className="ai-edit-chip"
                      {...chipHandlers(index, () => pickPreset(preset.prompt), false)}
                    >
                      <span className="ai-edit-chip-label">{preset.title}</span>
                    </div>
                  ))}
                </div>
              )}
            </div>
          )}
          {thinking && (
            <SwitchChip
              label="Thinking"
              title="When on, the model reasons step-by-step before answering"
              state={thinking}
            />
          )}
          {translate && (
            <SwitchChip
              label="Translate for search"
              title="Experimental feature that can improve search in English documents when your question is written in another language."
              state={translate}
            />
          )}
        </div>
      )}
      <div className="input-row">
        <textarea
          ref={inputRef}
          className="chat-input"
          rows={1}
          value={composerText}
          disabled={composerDisabled}
          placeholder={composerPlaceholder(ollamaStatus, currentModel, installedModels)}
          onChange={(event) => setComposerText(event.target.value)}
          onKeyDown={onKeyDown}
        />
        {generating ? (
          <button className="send-btn stop" onClick={store.getState().stopGeneration}>
            Stop
          </button>
        ) : (
          <button
            className="send-btn"
            disabled={composerDisabled || composerText.trim() === ""}
            onClick={onSend}
          >
            Send
          </button>
        )}
      </div>
    </div>
  );
}
