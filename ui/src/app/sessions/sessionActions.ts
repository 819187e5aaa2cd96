import type { AppSlice } from "../store/slice";
import { TITLE_LIMIT, cutTitle, newChatSession, newWorkspaceSession, type Mode } from "./chatSession";
import { selectCurrentModel, selectCurrentSessionId, selectCurrentSessions } from "./sessionSelectors";

/** The session actions of the sidebar: mode switch, create, open, switch, rename and delete. */
export interface SessionActions {
  switchMode(target: Mode): void;
  newWorkspace(): void;
  newQuickChat(): void;
  openQuickChat(): void;
  requestSessionSwitch(id: string): void;
  /** A click on an entry of the sidebar's list of `listMode`: that mode, with that session shown. */
  openSession(listMode: Mode, id: string): void;
  /** The entry's pencil: its title becomes an input holding the title. */
  startRename(listMode: Mode, id: string): void;
  /** Typing in the rename input, cut to the title limit. */
  editRenameText(text: string): void;
  /** Enter in the rename input, or leaving it without Escape: the typed title is kept. */
  commitRename(id: string): void;
  /** Escape in the rename input: nothing is kept, and neither is the blur that follows. */
  cancelRename(): void;
  /** The rename input lost the focus. */
  blurRename(id: string): void;
  renameSession(id: string, text: string): void;
  /** The entry's bin: its "Delete?" question shows. */
  askDeleteSession(listMode: Mode, id: string): void;
  cancelDeleteSession(): void;
  deleteSession(id: string): void;
}

export const createSessionActions: AppSlice<SessionActions> = (_set, get) => {
  // An Escape ended the rename: the blur that follows must not save it.
  let renameEscaped = false;

  const switchMode = (target: Mode) => {
    const s = get();
    if (target !== "workspace") {
      s.closeDocumentEditor();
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

    openSession: (listMode, id) => {
      const s = get();
      if (s.mode === listMode) {
        s.requestSessionSwitch(id);
        return;
      }
      s.switchMode(listMode);
      if (listMode === "quick") s.setActiveQuickChatId(id);
      else s.setActiveWorkspaceId(id);
    },

    startRename: (listMode, id) => {
      const s = get();
      const session = (listMode === "quick" ? s.quickChats : s.workspaceChats).find((x) => x.id === id);
      if (!session) return;
      if (s.mode !== listMode) s.switchMode(listMode);
      // An Escape whose input was removed before it could blur must not swallow this rename's blur.
      renameEscaped = false;
      s.setRenameText(session.title);
      s.setRenamingSessionId(id);
    },

    editRenameText: (text) => get().setRenameText(text.slice(0, TITLE_LIMIT)),

    commitRename: (id) => {
      const s = get();
      // An empty input keeps the title as it was.
      s.renameSession(id, s.renameText);
    },

    cancelRename: () => {
      renameEscaped = true;
      get().setRenamingSessionId(null);
    },

    blurRename: (id) => {
      if (!renameEscaped) get().commitRename(id);
      renameEscaped = false;
    },

    askDeleteSession: (listMode, id) => {
      const s = get();
      if (s.mode !== listMode) s.switchMode(listMode);
      s.setSessionPendingDelete(id);
    },

    cancelDeleteSession: () => get().setSessionPendingDelete(null),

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
