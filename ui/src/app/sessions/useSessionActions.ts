import { useCallback } from "react";
import type { useChatCells } from "../standins/useChatCells";
import type { useWorkspaceCells } from "../standins/useWorkspaceCells";
import type { useShellUi } from "../state/useShellUi";
import { cutTitle, newChatSession, newWorkspaceSession, type Mode } from "./chatSession";
import type { useSessionState } from "./useSessionState";

type Sessions = ReturnType<typeof useSessionState>;
type Chat = ReturnType<typeof useChatCells>;
type Workspace = ReturnType<typeof useWorkspaceCells>;
type ShellUi = ReturnType<typeof useShellUi>;

/** The session actions of the sidebar: mode switch, create, open, switch, rename and delete. */
export function useSessionActions(s: Sessions, chat: Chat, ws: Workspace, ui: ShellUi) {
  const { mode, currentSessions, currentSessionId, currentModel, setCurrentSessions } = s;

  const switchMode = useCallback(
    (target: Mode) => {
      if (target !== "workspace") {
        ws.setEditingDocumentId(null);
        ws.setEditorTitle("");
        ws.setEditorBody("");
        ws.resetAiEdit();
        ws.setDocumentsViewOpen(false);
      }
      chat.setQuickPromptsOpen(false);
      chat.setComposerText("");
      s.setMode(target);
    },
    [ws, chat, s],
  );

  const newWorkspace = useCallback(() => {
    const session = newWorkspaceSession(currentModel);
    s.setWorkspaceChats((list) => [session, ...list]);
    s.setActiveWorkspaceId(session.id);
    switchMode("workspace");
  }, [currentModel, s, switchMode]);

  const newQuickChat = useCallback(() => {
    const session = newChatSession({ title: "New chat", model: currentModel });
    s.setQuickChats((list) => [session, ...list]);
    s.setActiveQuickChatId(session.id);
    switchMode("quick");
  }, [currentModel, s, switchMode]);

  const openQuickChat = useCallback(() => {
    const target =
      s.quickChats.find((c) => c.id === s.activeQuickChatId) ?? s.quickChats[0] ?? null;
    if (!target) {
      newQuickChat();
      return;
    }
    if (mode !== "quick") switchMode("quick");
    s.setActiveQuickChatId(target.id);
  }, [s, mode, newQuickChat, switchMode]);

  const requestSessionSwitch = useCallback(
    (id: string) => {
      if (ws.editingBlock && id !== currentSessionId) {
        ws.setPendingSessionSwitch(id);
        return;
      }
      s.selectSession(id);
      chat.setComposerText("");
      chat.setQuickPromptsOpen(false);
    },
    [ws, currentSessionId, s, chat],
  );

  const renameSession = useCallback(
    (id: string, text: string) => {
      setCurrentSessions((list) =>
        list.map((session) => {
          if (session.id !== id || text === session.title) return session;
          const title = cutTitle(text);
          return title === "" ? session : { ...session, title, updatedAt: Date.now() };
        }),
      );
      ui.setRenamingSessionId(null);
    },
    [setCurrentSessions, ui],
  );

  const deleteSession = useCallback(
    (id: string) => {
      ui.setSessionPendingDelete(null);
      chat.releaseSessionGeneration(id);
      if (!currentSessions.some((session) => session.id === id)) return;
      const remaining = currentSessions.filter((session) => session.id !== id);
      if (remaining.length === 0) {
        const fresh =
          mode === "workspace"
            ? newWorkspaceSession(currentModel)
            : newChatSession({ title: "New chat", model: currentModel });
        setCurrentSessions([fresh]);
        s.selectSession(fresh.id);
        return;
      }
      // A functional update, so a streamed change that has not been drawn yet is kept.
      setCurrentSessions((list) => list.filter((session) => session.id !== id));
      if (id === currentSessionId) s.selectSession(remaining[0].id);
    },
    [ui, chat, currentSessions, mode, currentModel, setCurrentSessions, s, currentSessionId],
  );

  return {
    switchMode,
    newWorkspace,
    newQuickChat,
    openQuickChat,
    requestSessionSwitch,
    renameSession,
    deleteSession,
  };
}
