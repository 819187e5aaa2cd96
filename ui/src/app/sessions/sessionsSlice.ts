import { setterOf, type AppSlice, type Update } from "../store/slice";
import { replaceSession, type ChatSession, type Mode } from "./chatSession";
import { createSessionActions, type SessionActions } from "./sessionActions";

/**
 * The two session lists, their active ids and the mode that picks the current one, with the three
 * operations through which every feature changes them, and the sidebar's session actions.
 */
export interface SessionsSlice extends SessionActions {
  mode: Mode;
  quickChats: ChatSession[];
  activeQuickChatId: string;
  workspaceChats: ChatSession[];
  activeWorkspaceId: string;
  setMode(next: Update<Mode>): void;
  setQuickChats(next: Update<ChatSession[]>): void;
  setActiveQuickChatId(next: Update<string>): void;
  setWorkspaceChats(next: Update<ChatSession[]>): void;
  setActiveWorkspaceId(next: Update<string>): void;
  /** Changes the list of the mode in force when called. */
  setCurrentSessions(next: Update<ChatSession[]>): void;
  /** Makes a session the active one of the mode in force when called. */
  selectSession(id: string): void;
  /** Replaces the record of that id in whichever list holds it. */
  updateSessionEverywhere(id: string, change: (session: ChatSession) => ChatSession): void;
}

export const createSessionsSlice: AppSlice<SessionsSlice> = (set, get, store) => {
  const setQuickChats = setterOf(set, "quickChats");
  const setWorkspaceChats = setterOf(set, "workspaceChats");
  const setActiveQuickChatId = setterOf(set, "activeQuickChatId");
  const setActiveWorkspaceId = setterOf(set, "activeWorkspaceId");
  return {
    mode: "workspace",
    quickChats: [],
    activeQuickChatId: "",
    workspaceChats: [],
    activeWorkspaceId: "",
    setMode: setterOf(set, "mode"),
    setQuickChats,
    setActiveQuickChatId,
    setWorkspaceChats,
    setActiveWorkspaceId,
    setCurrentSessions: (next) => (get().mode === "quick" ? setQuickChats(next) : setWorkspaceChats(next)),
    selectSession: (id) => (get().mode === "quick" ? setActiveQuickChatId(id) : setActiveWorkspaceId(id)),
    updateSessionEverywhere: (id, change) =>
      set((state) => {
        const quickChats = replaceSession(state.quickChats, id, change);
        const workspaceChats = replaceSession(state.workspaceChats, id, change);
        if (quickChats === state.quickChats && workspaceChats === state.workspaceChats) return state;
        return { quickChats, workspaceChats };
      }),
    ...createSessionActions(set, get, store),
  };
};
