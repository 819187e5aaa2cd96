import { memo, type ReactNode } from "react";
import type { ChatMsg, Mode } from "../app/sessions/chatSession";
import { MessageBubble } from "./MessageBubble";
import type { TranslationCaption } from "./types";

/**
 * How many messages one group holds. A change inside a group lays out that group and the list of
 * groups, not every message of the history; and the list draws only the group that changed.
 */
export const MESSAGES_PER_GROUP = 100;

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

interface MessageRowProps {
  message: ChatMsg;
  index: number;
  caption: TranslationCaption | undefined;
  /** The mode whose actions go under this reply, or null while it streams (and for a question). */
  replyActions: Mode | null;
  onSaveToQuickPrompts(reply: string): void;
  renderWorkspaceReplyActions?(index: number, reply: string): ReactNode;
}

/** One message with its caption and actions. */
const MessageRow = memo(function MessageRow(props: MessageRowProps) {
  const { message, index, caption, replyActions } = props;
  return (
    <div className={`message-row ${message.role}`}>
      <MessageBubble role={message.role} content={message.content} />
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

export interface MessageGroupProps {
  sessionId: string | undefined;
  /** The session's messages; the group draws those from `start` to before `end`. */
  messages: readonly ChatMsg[];
  start: number;
  end: number;
  mode: Mode;
  /** The index of the answer being streamed when it is in this group, otherwise -1. */
  streamingIndex: number;
  /**
   * Whether the page may skip laying out and painting the group while it is out of view. Never for
   * the group the answer streams into, nor for one holding an open menu: the skipping's containment
   * clips the menu and keeps its backdrop inside the group.
   */
  skipOffscreen: boolean;
  translationCaptions: ReadonlyMap<string, TranslationCaption>;
  onSaveToQuickPrompts(reply: string): void;
  renderWorkspaceReplyActions?(index: number, reply: string): ReactNode;
}

/** Equal when every prop is, the messages compared only within the group's range. */
function sameGroup(a: MessageGroupProps, b: MessageGroupProps): boolean {
  for (const key of Object.keys(a) as (keyof MessageGroupProps)[]) {
    if (key !== "messages" && a[key] !== b[key]) return false;
  }
  if (Object.keys(a).length !== Object.keys(b).length) return false;
  for (let i = a.start; i < a.end; i += 1) {
    if (a.messages[i] !== b.messages[i]) return false;
  }
  return true;
}

/** A run of consecutive messages, drawn again only when one of them (or what decorates them) changes. */
export const MessageGroup = memo(function MessageGroup(props: MessageGroupProps) {
  const rows: ReactNode[] = [];
  for (let index = props.start; index < props.end; index += 1) {
    const message = props.messages[index];
    const caption = message.role === "user" ? props.translationCaptions.get(`${props.sessionId}:${index}`) : undefined;
    const isFinishedReply = message.role === "assistant" && message.content !== "" && index !== props.streamingIndex;
    rows.push(
      <MessageRow
        key={index}
        message={message}
        index={index}
        caption={caption}
        replyActions={isFinishedReply ? props.mode : null}
        onSaveToQuickPrompts={props.onSaveToQuickPrompts}
        renderWorkspaceReplyActions={props.renderWorkspaceReplyActions}
      />,
    );
  }
  return <div className={props.skipOffscreen ? "message-group skip-offscreen" : "message-group"}>{rows}</div>;
}, sameGroup);
