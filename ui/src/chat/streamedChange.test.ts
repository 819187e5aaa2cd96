import type { ChatSession } from "../app/sessions/chatSession";
import { onlyStreamedText } from "./streamedChange";

const question = { role: "user", content: "Why?" };
const answer = (content: string, extra = {}) => ({ role: "assistant", content, ...extra });
const streaming: ChatSession = { id: "s", title: "Why", model: "m", messages: [question, answer("Be")], createdAt: 1, updatedAt: 1 };
const other: ChatSession = { id: "o", title: "Other", model: "m", messages: [], createdAt: 1, updatedAt: 1 };
const before = [other, streaming];
const withStreaming = (change: Partial<ChatSession>) => [other, { ...streaming, ...change }];

test.each<[string, ChatSession[], string | null, boolean]>([
  ["text appended to the answer", withStreaming({ messages: [question, answer("Because")], updatedAt: 2 }), "s", true],
  ["an empty answer put after the messages", withStreaming({ messages: [...streaming.messages, answer("")] }), "s", true],
  ["nothing changed", before, "s", true],
  ["with no answer streaming", withStreaming({ messages: [question, answer("Because")] }), null, false],
  ["text appended to another session's answer", withStreaming({ messages: [question, answer("Because")] }), "o", false],
  ["the streaming session renamed", withStreaming({ title: "Renamed" }), "s", false],
  ["renamed while text arrives", withStreaming({ title: "Renamed", messages: [question, answer("Because")] }), "s", false],
  ["another session renamed", [{ ...other, title: "Renamed" }, streaming], "s", false],
  ["a session deleted", [streaming], "s", false],
  ["a new session", [{ ...other, id: "n" }, other, streaming], "s", false],
  ["sessions reordered", [streaming, other], "s", false],
  ["the answer's text replaced", withStreaming({ messages: [question, answer("Error: the model stopped")] }), "s", false],
  ["an earlier message edited", withStreaming({ messages: [{ ...question, content: "How?" }, answer("Because")] }), "s", false],
  ["a key added to the answer", withStreaming({ messages: [question, answer("Be", { note: 1 })] }), "s", false],
  ["a key added to the session", withStreaming({ thinkEnabled: true }), "s", false],
  ["a message added that is not an empty answer", withStreaming({ messages: [...streaming.messages, answer("x")] }), "s", false],
])("%s", (_case, after, streamingId, expected) => {
  expect(onlyStreamedText(before, after, streamingId)).toBe(expected);
});
