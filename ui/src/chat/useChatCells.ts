import { useCallback, useEffect, useRef, useState } from "react";
import { isTranslateAvailable } from "./prompts";
import type { TranslationCaption } from "./types";
import { useGeneration, type GenerationDeps } from "./useGeneration";

export interface PromptPreview {
  prompt: string;
  top: number;
  left: number;
}

export interface ChatCellsDeps extends GenerationDeps {
  currentSessionId: string;
  currentModel: string;
}

/** The page state of the chat: the generation slot and queue, the composer, prompts and translation. */
export function useChatCells(deps: ChatCellsDeps) {
  const generation = useGeneration(deps);
  const [composerText, setComposerText] = useState("");
  const [quickPromptsOpen, setQuickPromptsOpen] = useState(false);
  const [promptsManagerOpen, setPromptsManagerOpen] = useState(false);
  const [newPromptOpen, setNewPromptOpen] = useState(false);
  const [newPromptTitle, setNewPromptTitle] = useState("");
  const [newPromptText, setNewPromptText] = useState("");
  const [promptPreview, setPromptPreview] = useState<PromptPreview | null>(null);
  const promptPreviewTimers = useRef<{ show: number | null; hide: number | null }>({ show: null, hide: null });
  const composerInputRef = useRef<HTMLTextAreaElement>(null);
  const quickPromptsRef = useRef<HTMLDivElement>(null);
  const messagesAreaRef = useRef<HTMLDivElement>(null);
  const messagesEndRef = useRef<HTMLDivElement>(null);
  const [translateToggles, setTranslateToggles] = useState<ReadonlyMap<string, boolean>>(() => new Map());
  const [translationCaptions, setTranslationCaptions] = useState<ReadonlyMap<string, TranslationCaption>>(
    () => new Map(),
  );

  const toggleTranslate = useCallback((sessionId: string) => {
    setTranslateToggles((map) => new Map(map).set(sessionId, !map.get(sessionId)));
  }, []);
  const setTranslationCaption = useCallback((key: string, caption: TranslationCaption) => {
    setTranslationCaptions((map) => new Map(map).set(key, caption));
  }, []);

  // A model that cannot translate turns the session's toggle off for good.
  const { currentSessionId, currentModel } = deps;
  useEffect(() => {
    if (isTranslateAvailable(currentModel) || !translateToggles.has(currentSessionId)) return;
    setTranslateToggles((map) => {
      const next = new Map(map);
      next.delete(currentSessionId);
      return next;
    });
  }, [currentSessionId, currentModel, translateToggles]);

  /** Opens the "New prompt" form with a prompt text (empty from the manager, a reply's text from chat). */
  const openNewPrompt = useCallback((prompt: string) => {
    setNewPromptTitle("");
    setNewPromptText(prompt);
    setNewPromptOpen(true);
  }, []);

  return {
    ...generation,
    composerText,
    setComposerText,
    quickPromptsOpen,
    setQuickPromptsOpen,
    promptsManagerOpen,
    setPromptsManagerOpen,
    newPromptOpen,
    setNewPromptOpen,
    newPromptTitle,
    setNewPromptTitle,
    newPromptText,
    setNewPromptText,
    openNewPrompt,
    promptPreview,
    setPromptPreview,
    promptPreviewTimers,
    composerInputRef,
    quickPromptsRef,
    messagesAreaRef,
    messagesEndRef,
    translateToggles,
    toggleTranslate,
    translationCaptions,
    setTranslationCaption,
  };
}

export type ChatCells = ReturnType<typeof useChatCells>;
