import type { ChatMsg, ChatSession } from "../app/sessions/chatSession";

function sameFieldsBut(a: Record<string, unknown>, b: Record<string, unknown>, ignored: readonly string[]): boolean {
  const keys = Object.keys(b);
  if (Object.keys(a).length !== keys.length) return false;
  return keys.every((key) => ignored.includes(key) || (key in a && a[key] === b[key]));
}

/** The last message grew by appended text, or an empty answer was added after the messages. */
function answerGrew(before: readonly ChatMsg[], after: readonly ChatMsg[]): boolean {
  if (after.length === before.length + 1) {
    const added = after[after.length - 1];
    return before.every((message, i) => after[i] === message) && added.role === "assistant" && added.content === "";
  }
  if (after.length !== before.length || after.length === 0) return false;
  const last = after.length - 1;
  const [was, is] = [before[last], after[last]];
  return (
    before.every((message, i) => i === last || after[i] === message) &&
    is.role === "assistant" &&
    typeof was.content === "string" &&
    is.content.startsWith(was.content) &&
    sameFieldsBut(was, is, ["content"])
  );
}

/**
 * Whether a session list changed only by what the answer streaming into session `streamingId`
 * writes: its empty answer put after the messages, then text appended to it (each with the session's
 * `updatedAt`). Every other difference, a rename, a deletion, a new session or any edit, is a change
 * the user made.
 */
export function onlyStreamedText(
  before: readonly ChatSession[],
  after: readonly ChatSession[],
  streamingId: string | null,
): boolean {
  if (streamingId === null || before.length !== after.length) return false;
  return after.every((session, i) => {
    const was = before[i];
    if (session === was) return true;
    return (
      session.id === streamingId &&
      was.id === streamingId &&
      sameFieldsBut(was, session, ["messages", "updatedAt"]) &&
      answerGrew(was.messages, session.messages)
    );
  });
}
