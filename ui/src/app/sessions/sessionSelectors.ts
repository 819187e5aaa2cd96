import type { AppState } from "../store/appStore";
import type { ChatSession } from "./chatSession";

// Derived values of the session lists. Each is computed again only when a list it reads is a new
// value; a streamed delta makes one new list, so the cost is one pass per change, not per view.

const indexes = new WeakMap<readonly ChatSession[], ReadonlyMap<string, ChatSession>>();

/** The records of a list by id, built once per list value. */
export function sessionIndex(list: readonly ChatSession[]): ReadonlyMap<string, ChatSession> {
  let index = indexes.get(list);
  if (!index) {
    const built = new Map<string, ChatSession>();
    // The first record of an id wins, as a search from the front finds it.
    for (let i = list.length - 1; i >= 0; i -= 1) built.set(list[i].id, list[i]);
    indexes.set(list, built);
    index = built;
  }
  return index;
}

const idLists = new WeakMap<readonly ChatSession[], readonly string[]>();
// The id arrays handed out last (one per session list), reused while a list's ids stay the same.
const recentIdLists: (readonly string[])[] = [];

function sameIds(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * The ids of a list in order, built once per list value. A new list with the same ids (a streamed
 * delta replaces one record) gives the same array, so a view that draws the ids compares one value.
 */
export function sessionIds(list: readonly ChatSession[]): readonly string[] {
  let ids = idLists.get(list);
  if (!ids) {
    const built = list.map((session) => session.id);
    ids = recentIdLists.find((recent) => sameIds(recent, built)) ?? built;
    if (ids === built) {
      recentIdLists.unshift(built);
      recentIdLists.length = Math.min(recentIdLists.length, 2);
    }
    idLists.set(list, ids);
  }
  return ids;
}

export const selectCurrentSessions = (s: AppState): ChatSession[] =>
  s.mode === "quick" ? s.quickChats : s.workspaceChats;

export const selectCurrentSessionId = (s: AppState): string =>
  s.mode === "quick" ? s.activeQuickChatId : s.activeWorkspaceId;

export const selectCurrentSession = (s: AppState): ChatSession | null =>
  sessionIndex(selectCurrentSessions(s)).get(selectCurrentSessionId(s)) ?? null;

export const selectCurrentModel = (s: AppState): string => selectCurrentSession(s)?.model ?? "";

/** The session of one list with that id (a sidebar entry's record). */
export const selectSessionIn =
  (list: "quickChats" | "workspaceChats", id: string) =>
  (s: AppState): ChatSession | undefined =>
    sessionIndex(s[list]).get(id);

const contentMemo = { quick: null as unknown, workspace: null as unknown, docs: null as unknown, value: false };

/** The user has made something: a message, a block, a live collected item or a document. */
export function selectHasUserContent(s: AppState): boolean {
  const docs = s.documentsStore;
  if (contentMemo.quick === s.quickChats && contentMemo.workspace === s.workspaceChats && contentMemo.docs === docs) {
    return contentMemo.value;
  }
  const value =
    s.quickChats.some((session) => session.messages.length > 0) ||
    s.workspaceChats.some((session) => session.messages.length > 0 || (session.workspaceBlocks ?? []).length > 0) ||
    docs.collectedItems.some((item) => !item.archived) ||
    docs.documents.length > 0;
  Object.assign(contentMemo, { quick: s.quickChats, workspace: s.workspaceChats, docs, value });
  return value;
}
