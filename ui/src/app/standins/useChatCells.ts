// Stand-in for the chat feature's page state (see README.md in this folder).

import { useCallback, useState } from "react";

export function useChatCells() {
  const [composerText, setComposerText] = useState("");
  const [quickPromptsOpen, setQuickPromptsOpen] = useState(false);
  const [generatingSessionId, setGeneratingSessionId] = useState<string | null>(null);
  const [translatingSessionId, setTranslatingSessionId] = useState<string | null>(null);
  const [queuedSessionIds, setQueuedSessionIds] = useState<ReadonlySet<string>>(() => new Set());
  const [promptsManagerOpen, setPromptsManagerOpen] = useState(false);
  const [newPromptOpen, setNewPromptOpen] = useState(false);

  /** Frees the generation slot and drops the queued sends of a session that is being deleted. */
  const releaseSessionGeneration = useCallback((id: string) => {
    setGeneratingSessionId((current) => (current === id ? null : current));
    setQueuedSessionIds((ids) => {
      if (!ids.has(id)) return ids;
      const next = new Set(ids);
      next.delete(id);
      return next;
    });
  }, []);

  return {
    composerText,
    setComposerText,
    quickPromptsOpen,
    setQuickPromptsOpen,
    generatingSessionId,
    setGeneratingSessionId,
    translatingSessionId,
    setTranslatingSessionId,
    queuedSessionIds,
    setQueuedSessionIds,
    promptsManagerOpen,
    setPromptsManagerOpen,
    newPromptOpen,
    setNewPromptOpen,
    releaseSessionGeneration,
  };
}
