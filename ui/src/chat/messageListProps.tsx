// The message list's props for tests: a ready model server with the session's model installed.
import { createRef } from "react";
import type { ChatSession } from "../app/sessions/chatSession";
import type { MessageListProps } from "./MessageList";

export function messageListProps(session: ChatSession | null, overrides: Partial<MessageListProps> = {}): MessageListProps {
  return {
    session,
    mode: "quick",
    ollamaStatus: "ready",
    installedModels: ["qwen3:8b"],
    currentModel: session?.model ?? "",
    generating: false,
    queued: false,
    searching: false,
    translating: false,
    translationCaptions: new Map(),
    stickToBottom: { current: true },
    messagesAreaRef: createRef(),
    messagesEndRef: createRef(),
    gate: <div>gate</div>,
    onInstallModel: () => undefined,
    onSaveToQuickPrompts: () => undefined,
    ...overrides,
  };
}
