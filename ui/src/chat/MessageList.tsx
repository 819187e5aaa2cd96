import { memo, useEffect, type ReactNode, type RefObject } from "react";
import type { ChatMsg, ChatSession, Mode } from "../app/sessions/chatSession";
import type { OllamaStatus } from "../runtime/types";
import { stripEmphasis } from "./cleanModelText";
import type { TranslationCaption } from "./types";

export interface MessageListProps {
  hidden?: boolean;
  session: ChatSession | null;
  mode: Mode;
  ollamaStatus: OllamaStatus;
  installedModels: readonly string[];
  currentModel: string;
  generating: boolean;
  queued: boolean;
  searching: boolean;
  translating: boolean;
  translationCaptions: ReadonlyMap<string, TranslationCaption>;
  stickToBottom: RefObject<boolean>;
  messagesAreaRef: RefObject<HTMLDivElement | null>;
  messagesEndRef: RefObject<HTMLDivElement | null>;
  /** The panel shown while no model server can be used. */
  gate: ReactNode;
  onInstallModel(): void;
  onSaveToQuickPrompts(reply: string): void;
  /** The workspace's actions under a finished reply. */
  renderWorkspaceReplyActions?(index: number, reply: string): ReactNode;
}

const STICK_DISTANCE_PX = 80;

function EmptyState(props: MessageListProps) {
  const { ollamaStatus, installedModels, currentModel } = props;
  if (ollamaStatus === "not-installed" || ollamaStatus === "unavailable") {
    return <div className="empty-state">{props.gate}</div>;
  }
  if (ollamaStatus === "starting") return <div className="empty-state">Starting local model…</div>;
  if (installedModels.length === 0) {
    return (
      <div className="empty-state">
        <div className="ollama-gate">
          <div className="gate-title">No model installed</div>
          <div className="gate-body">Ollama is running. Install a local model to start chatting.</div>
          <div className="gate-actions">
            <button className="gate-btn primary" onClick={props.onInstallModel}>
              Install a model
            </button>
          </div>
        </div>
      </div>
    );
  }
  if (currentModel !== "") {
    return (
      <div className="empty-state">
        Start a conversation.
        <span>Your AI. Your machine. No cloud.</span>
      </div>
    );
  }
  return (
    <div className="empty-state">
      No model selected.
      <span>Choose a model using the picker above.</span>
    </div>
  );
}

function Caption({ caption }: { caption: TranslationCaption }) {
  if ("failed" in caption) {
    return <div className="searched-with-caption failed">Translation unavailable — searched with original question.</div>;
  }
  return (
    <div className="searched-with-caption">
      Searched with: <em>{caption.translated}</em>
    </div>
  );
}

/**
 * One message's bubble. A streamed delta changes only the last message, so the bubbles of a long
 * history keep their props and are not drawn (or cleaned of emphasis) again.
 */
const Bubble = memo(function Bubble({ role, content }: { role: string; content: string }) {
  return <div className={`message-bubble ${role}`}>{role === "assistant" ? stripEmphasis(content) : content}</div>;
});

interface MessageRowProps {
  message: ChatMsg;
  index: number;
  caption: TranslationCaption | undefined;
  /** The mode whose actions go under this reply, or null while it streams (and for a question). */
  replyActions: Mode | null;
  onSaveToQuickPrompts(reply: string): void;
  renderWorkspaceReplyActions?(index: number, reply: string): ReactNode;
}

/**
 * One message with its caption and actions. A streamed delta replaces only the last message, so
 * the rows of a long history keep their props and are skipped when the list draws again.
 */
const MessageRow = memo(function MessageRow(props: MessageRowProps) {
  const { message, index, caption, replyActions } = props;
  return (
    <div className={`message-row ${message.role}`}>
      <Bubble role={message.role} content={message.content} />
      {caption && <Caption caption={caption} />}
      {replyActions === "quick" && (
        <div className="msg-save-actions">
          <button className="msg-save-btn" title="Save to Quick Prompts" onClick={() => props.onSaveToQuickPrompts(message.content)}>
            +
          </button>
        </div>
      )}
      {replyActions === "workspace" && props.renderWorkspaceReplyActions?.(index, message.content)}
    </div>
  );
});

/** The current session's messages with the states of a send. */
export function MessageList(props: MessageListProps) {
  const { session, mode, generating, stickToBottom, messagesAreaRef, messagesEndRef } = props;
  const messages = session?.messages ?? [];

  useEffect(() => {
    if (stickToBottom.current) messagesEndRef.current?.scrollIntoView?.({ behavior: "smooth" });
  }, [messages, generating, stickToBottom, messagesEndRef]);

  const onScroll = () => {
    const area = messagesAreaRef.current;
    if (!area) return;
    stickToBottom.current = area.scrollHeight - area.scrollTop - area.clientHeight < STICK_DISTANCE_PX;
  };

  const streamingIndex = generating ? messages.length - 1 : -1;
  const last = messages[messages.length - 1];

  return (
    <div className="messages-area no-scrollbar" hidden={props.hidden} ref={messagesAreaRef} onScroll={onScroll}>
      {messages.length === 0 && !generating && <EmptyState {...props} />}
      {messages.map((message, index) => {
        const caption = message.role === "user" ? props.translationCaptions.get(`${session?.id}:${index}`) : undefined;
        const isFinishedReply = message.role === "assistant" && message.content !== "" && index !== streamingIndex;
        return (
          <MessageRow
            key={index}
            message={message}
            index={index}
            caption={caption}
            replyActions={isFinishedReply ? mode : null}
            onSaveToQuickPrompts={props.onSaveToQuickPrompts}
            renderWorkspaceReplyActions={props.renderWorkspaceReplyActions}
          />
        );
      })}
      {props.searching && (
        <div className="message-row assistant">
          <div className="message-bubble assistant queued">
            {props.translating ? "Preparing translated search..." : "Searching attached files…"}
          </div>
        </div>
      )}
      {generating && last?.role === "assistant" && last.content === "" && (
        <div className="message-row assistant">
          <div className="message-bubble assistant typing">
            <span className="typing-dot">•</span>
            <span className="typing-dot" style={{ animationDelay: "0.2s" }}>
              •
            </span>
            <span className="typing-dot" style={{ animationDelay: "0.4s" }}>
              •
            </span>
          </div>
        </div>
      )}
      {props.queued && (
        <div className="message-row assistant">
          <div className="message-bubble assistant queued">Queued…</div>
        </div>
      )}
      <div ref={messagesEndRef} />
    </div>
  );
}
