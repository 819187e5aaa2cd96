// The session record of the two session lists, and the two helpers every creator and renamer of a
// session goes through. Records are open: keys this page does not know are carried along whole.

export interface ChatMsg {
  role: string;
  content: string;
  [key: string]: unknown;
}

export interface ChatSession {
  id: string;
  title: string;
  model: string;
  messages: ChatMsg[];
  createdAt: number;
  updatedAt: number;
  thinkEnabled?: boolean;
  workspaceBlocks?: unknown[];
  files?: unknown[];
  [key: string]: unknown;
}

export type Mode = "workspace" | "quick";

export const TITLE_LIMIT = 23;

/** Trims a title and cuts it to its first 23 UTF-16 code units; blank text gives "". */
export function cutTitle(text: string): string {
  return text.trim().slice(0, TITLE_LIMIT);
}

/**
 * A fresh session. The keys of `overrides` are laid over the defaults (a default key keeps its
 * place, a new key goes at the end); the title then passes through cutTitle, "New chat" if blank.
 */
export function newChatSession(
  overrides: Partial<ChatSession> = {},
  now: number = Date.now(),
): ChatSession {
  const session: ChatSession = {
    id: String(now),
    title: "New chat",
    model: "",
    messages: [],
    createdAt: now,
    updatedAt: now,
    ...overrides,
  };
  const title = cutTitle(typeof session.title === "string" ? session.title : "");
  return { ...session, title: title === "" ? "New chat" : title };
}

/** A fresh workspace session: title "New workspace" with empty blocks and files. */
export function newWorkspaceSession(model: string, now: number = Date.now()): ChatSession {
  return newChatSession(
    { title: "New workspace", model, workspaceBlocks: [], files: [] },
    now,
  );
}

/**
 * The list with every record of that id replaced by `change` of it. A list without that id is
 * returned as the same value, so nothing redraws and nothing is saved for it.
 */
export function replaceSession(
  list: ChatSession[],
  id: string,
  change: (session: ChatSession) => ChatSession,
): ChatSession[] {
  if (!list.some((s) => s.id === id)) return list;
  return list.map((s) => (s.id === id ? change(s) : s));
}
