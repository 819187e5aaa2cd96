import { useCallback, useState, type SetStateAction } from "react";
import { replaceSession, type ChatSession, type Mode } from "./chatSession";

/**
 * The two session lists, their active ids and the mode that picks the current one, with the three
 * operations through which every feature changes them.
 */
export function useSessionState() {
  const [mode, setMode] = useState<Mode>("workspace");
  const [quickChats, setQuickChats] = useState<ChatSession[]>([]);
  const [activeQuickChatId, setActiveQuickChatId] = useState("");
  const [workspaceChats, setWorkspaceChats] = useState<ChatSession[]>([]);
  const [activeWorkspaceId, setActiveWorkspaceId] = useState("");

  // Both follow the mode of the render that created the calling handler.
  const setCurrentSessions = useCallback(
    (next: SetStateAction<ChatSession[]>) =>
      mode === "quick" ? setQuickChats(next) : setWorkspaceChats(next),
    [mode],
  );
  const selectSession = useCallback(
    (id: string) => (mode === "quick" ? setActiveQuickChatId(id) : setActiveWorkspaceId(id)),
    [mode],
  );
  const updateSessionEverywhere = useCallback(
    (id: string, change: (session: ChatSession) => ChatSession) => {
      setQuickChats((list) => replaceSession(list, id, change));
      setWorkspaceChats((list) => replaceSession(list, id, change));
    },
    [],
  );

  const currentSessions = mode === "quick" ? quickChats : workspaceChats;
  const currentSessionId = mode === "quick" ? activeQuickChatId : activeWorkspaceId;
  const currentSession: ChatSession | null =
    currentSessions.find((s) => s.id === currentSessionId) ?? null;

  return {
    mode,
    setMode,
    quickChats,
    setQuickChats,
    activeQuickChatId,
    setActiveQuickChatId,
    workspaceChats,
    setWorkspaceChats,
    activeWorkspaceId,
    setActiveWorkspaceId,
    setCurrentSessions,
    selectSession,
    updateSessionEverywhere,
    currentSessions,
    currentSessionId,
    currentSession,
    currentMessages: currentSession?.messages ?? [],
    currentModel: currentSession?.model ?? "",
    currentBlocks: currentSession?.workspaceBlocks ?? [],
    currentFiles: currentSession?.files ?? [],
  };
}
