import { useCallback } from "react";
import type { ChatSession, Mode } from "../app/sessions/chatSession";
import { withNewPreset, withoutPreset, type AiEditPreset } from "./presets";
import type { ChatCells } from "./useChatCells";

export interface ChatActionDeps {
  chat: ChatCells;
  mode: Mode;
  currentSession: ChatSession | null;
  currentModel: string;
  modelReady: boolean;
  setCurrentSessions(change: (list: ChatSession[]) => ChatSession[]): void;
  updateSessionEverywhere(id: string, change: (session: ChatSession) => ChatSession): void;
  presets: readonly AiEditPreset[];
  setPresets(change: (list: AiEditPreset[]) => AiEditPreset[]): void;
}

/** The chat's operations on the page state: sending, the thinking switch and the saved prompts. */
export function useChatActions(deps: ChatActionDeps) {
  const { chat, mode, currentSession, currentModel, modelReady, setCurrentSessions, updateSessionEverywhere } = deps;
  const { sendQuestion, composerText, setComposerText } = chat;

  /** The composer's Enter and Send: the composer's text to the current session. */
  const sendMessage = useCallback(
    () =>
      sendQuestion({
        text: composerText,
        session: currentSession,
        mode,
        model: currentModel,
        modelReady,
        clearComposer: () => setComposerText(""),
        setCurrentSessions,
      }),
    [sendQuestion, composerText, currentSession, mode, currentModel, modelReady, setComposerText, setCurrentSessions],
  );

  /** Flips the current session's thinking switch; the time of its last change stays. */
  const toggleThinking = useCallback(() => {
    if (!currentSession) return;
    updateSessionEverywhere(currentSession.id, (session) => ({ ...session, thinkEnabled: !session.thinkEnabled }));
  }, [currentSession, updateSessionEverywhere]);

  const { newPromptTitle, newPromptText, setNewPromptOpen, setNewPromptTitle, setNewPromptText } = chat;
  const { presets, setPresets } = deps;
  const addPreset = useCallback(() => {
    const next = withNewPreset(presets, newPromptTitle, newPromptText);
    if (!next) return;
    setPresets(() => next);
    setNewPromptOpen(false);
    setNewPromptTitle("");
    setNewPromptText("");
  }, [presets, newPromptTitle, newPromptText, setPresets, setNewPromptOpen, setNewPromptTitle, setNewPromptText]);

  const deletePreset = useCallback((id: string) => setPresets((list) => withoutPreset(list, id)), [setPresets]);

  return { sendMessage, toggleThinking, addPreset, deletePreset };
}
