import type { AppSlice } from "../store/slice";
import { cutTitle, newChatSession, newWorkspaceSession, type Mode } from "./chatSession";
import { selectCurrentModel, selectCurrentSessionId, selectCurrentSessions } from "./sessionSelectors";

/** The session actions of the sidebar: mode switch, create, open, switch, rename and delete. */
export interface SessionActions {
  switchMode(target: Mode): void;
  newWorkspace(): void;
  newQuickChat(): void;
  openQuickChat(): void;
  requestSessionSwitch(id: string): void;
  renameSession(id: string, text: string): void;
  deleteSession(id: string): void;
}

export const createSessionActions: AppSlice<SessionActions> = (_set, get) => {
  const switchMode = (target: Mode) => {
    const s = get();
    if (target !== "workspace") {
      s.setEditingDocumentId(null);
      s.setEditorTitle("");
      s.setEditorBody("");
      s.resetAiEdit();
      s.setDocumentsViewOpen(false);
    }
    s.setQuickPromptsOpen(false);
    s.setComposerText("");
    s.setMode(target);
  };

  const newQuickChat = () => {
    const s = get();
    const session = newChatSession({ title: "New chat", model: selectCurrentModel(s) });
    s.setQuickChats((list) => [session, ...list]);
    s.setActiveQuickChatId(session.id);
    switchMode("quick");
  };

  return {
    switchMode,
    newQuickChat,

    newWorkspace: () => {
      const s = get();
      const session = newWorkspaceSession(selectCurrentModel(s));
      s.setWorkspaceChats((list) => [session, ...list]);
      s.setActiveWorkspaceId(session.id);
      switchMode("workspace");
    },

    openQuickChat: () => {
      const s = get();
      const target = s.quickChats.find((c) => c.id === s.activeQuickChatId) ?? s.quickChats[0] ?? null;
      if (!target) {
        newQuickChat();
        return;
      }
      if (s.mode !== "quick") switchMode("quick");
      s.setActiveQuickChatId(target.id);
    },

    requestSessionSwitch: (id) => {
      const s = get();
      if (s.editingBlock && id !== selectCurrentSessionId(s)) {
        s.setPendingSessionSwitch(id);
        return;
      }
      s.selectSession(id);
      s.setComposerText("");
      s.setQuickPromptsOpen(false);
    },

    renameSession: (id, text) => {
      const s = get();
      s.updateSessionEverywhere(id, (session) => {
        if (text === session.title) return session;
        const title = cutTitle(text);
        return title === "" ? session : { ...session, title, updatedAt: Date.now() };
      });
      s.setRenamingSessionId(null);
    },

    deleteSession: (id) => {
      const s = get();
      s.setSessionPendingDelete(null);
      s.releaseSessionGeneration(id);
      const { mode } = get();
      const currentSessions = selectCurrentSessions(get());
      if (!currentSessions.some((session) => session.id === id)) return;
      const remaining = currentSessions.filter((session) => session.id !== id);
      if (remaining.length === 0) {
        const model = selectCurrentModel(get());
        const fresh =
          mode === "workspace" ? newWorkspaceSession(model) : newChatSession({ title: "New chat", model });
        s.setCurrentSessions([fresh]);
        s.selectSession(fresh.id);
        return;
      }
      const wasCurrent = id === selectCurrentSessionId(get());
      s.setCurrentSessions((list) => list.filter((session) => session.id !== id));
      if (wasCurrent) s.selectSession(remaining[0].id);
    },
  };
};
