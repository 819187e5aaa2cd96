import type { useChatCells } from "../../chat/useChatCells";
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

  const switchMode = (target: Mode) => {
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
  };

  const newWorkspace = () => {
    const session = newWorkspaceSession(currentModel);
    s.setWorkspaceChats((list) => [session, ...list]);
    s.setActiveWorkspaceId(session.id);
    switchMode("workspace");
  };

  const newQuickChat = () => {
    const session = newChatSession({ title: "New chat", model: currentModel });
    s.setQuickChats((list) => [session, ...list]);
    s.setActiveQuickChatId(session.id);
    switchMode("quick");
  };

  const openQuickChat = () => {
    const target =
      s.quickChats.find((c) => c.id === s.activeQuickChatId) ?? s.quickChats[0] ?? null;
    if (!target) {
      newQuickChat();
      return;
    }
    if (mode !== "quick") switchMode("quick");
    s.setActiveQuickChatId(target.id);
  };

  const requestSessionSwitch = (id: string) => {
    if (ws.editingBlock && id !== currentSessionId) {
      ws.setPendingSessionSwitch(id);
      return;
    }
    s.selectSession(id);
    chat.setComposerText("");
    chat.setQuickPromptsOpen(false);
  };

  const renameSession = (id: string, text: string) => {
    setCurrentSessions((list) =>
      list.map((session) => {
        if (session.id !== id || text === session.title) return session;
        const title = cutTitle(text);
        return title === "" ? session : { ...session, title, updatedAt: Date.now() };
      }),
    );
    ui.setRenamingSessionId(null);
  };

  const deleteSession = (id: string) => {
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
  };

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
