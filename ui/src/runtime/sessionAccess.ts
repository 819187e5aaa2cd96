import { newWorkspaceSession, type ChatSession, type Mode } from "../app/sessions/chatSession";

/**
 * What the model runtime reads and changes of the shell's session lists. The root view passes the
 * values of its latest render; the runtime's handlers always read the newest one given.
 */
export interface SessionAccess {
  mode: Mode;
  currentSessionId: string;
  currentSession: ChatSession | null;
  workspaceChats: readonly ChatSession[];
  hasUserContent: boolean;
  /** A generation, a queued send, a file search or an AI edit is running. */
  anyTaskBusy: boolean;
  updateSessionEverywhere(id: string, change: (session: ChatSession) => ChatSession): void;
  setQuickChats(change: (list: ChatSession[]) => ChatSession[]): void;
  setWorkspaceChats(change: (list: ChatSession[]) => ChatSession[]): void;
  setActiveWorkspaceId(id: string): void;
}

/**
 * Gives the current session the model; without an active session, workspace mode gets a new
 * workspace holding it (quick mode gets nothing). `updatedAt` is left alone.
 */
export function assignModelToCurrent(access: SessionAccess, model: string): void {
  if (access.currentSessionId !== "") {
    access.updateSessionEverywhere(access.currentSessionId, (session) => ({ ...session, model }));
  } else if (access.mode === "workspace") {
    const session = newWorkspaceSession(model);
    access.setWorkspaceChats((list) => [session, ...list]);
    access.setActiveWorkspaceId(session.id);
  }
}

/** Gives every session of a list whose model is empty the model; a list without one stays the same. */
export function fillEmptyModels(list: ChatSession[], model: string): ChatSession[] {
  if (!list.some((session) => session.model === "")) return list;
  return list.map((session) => (session.model === "" ? { ...session, model } : session));
}
