import { newWorkspaceSession, type ChatSession } from "../app/sessions/chatSession";
import { selectCurrentSessionId } from "../app/sessions/sessionSelectors";
import type { AppState } from "../app/store/appStore";

/**
 * Gives the current session the model (its translate switch follows); without an active session,
 * workspace mode gets a new workspace holding it (quick mode gets nothing). `updatedAt` is left alone.
 */
export function assignModelToCurrent(state: AppState, model: string): void {
  const currentSessionId = selectCurrentSessionId(state);
  if (currentSessionId !== "") {
    state.updateSessionEverywhere(currentSessionId, (session) => ({ ...session, model }));
    state.settleTranslateToggle(currentSessionId, model);
  } else if (state.mode === "workspace") {
    const session = newWorkspaceSession(model);
    state.setWorkspaceChats((list) => [session, ...list]);
    state.setActiveWorkspaceId(session.id);
  }
}

/** Gives every session of a list whose model is empty the model; a list without one stays the same. */
export function fillEmptyModels(list: ChatSession[], model: string): ChatSession[] {
  if (!list.some((session) => session.model === "")) return list;
  return list.map((session) => (session.model === "" ? { ...session, model } : session));
}
