import { useEffect, useRef, useState, type ReactNode } from "react";
import { selectCurrentModel, selectCurrentSession } from "../app/sessions/sessionSelectors";
import { useAppStore, useAppStoreApi } from "../app/store/appStore";
import {
  selectCurrentGenerating,
  selectCurrentQueued,
  selectCurrentSearching,
  selectCurrentTranslating,
} from "./chatSelectors";
import { MESSAGES_PER_GROUP, MessageGroup } from "./MessageGroup";
import { followingOf, useFollowAnswer } from "./useFollowAnswer";

/** The list's place in the shell, with the views of other features it shows. */
export interface MessageListProps {
  hidden?: boolean;
  /** The panel shown while no model server can be used. */
  gate: ReactNode;
  /** The workspace's actions under a finished reply. */
  renderWorkspaceReplyActions?(index: number, reply: string): ReactNode;
}

function EmptyState({ gate }: { gate: ReactNode }) {
  const ollamaStatus = useAppStore((s) => s.ollamaStatus);
  const installedModels = useAppStore((s) => s.installedModels);
  const currentModel = useAppStore(selectCurrentModel);
  const openModelPicker = useAppStore((s) => s.openModelPicker);
  if (ollamaStatus === "not-installed" || ollamaStatus === "unavailable") {
    return <div className="empty-state">{gate}</div>;
  }
  if (ollamaStatus === "starting") return <div className="empty-state">Starting local model…</div>;
  if (installedModels.length === 0) {
    return (
      <div className="empty-state">
        <div className="ollama-gate">
          <div className="gate-title">No model installed</div>
          <div className="gate-body">Ollama is running. Install a local model to start chatting.</div>
          <div className="gate-actions">
            <button className="gate-btn primary" onClick={openModelPicker}>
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

function groupStarts(count: number): number[] {
  const starts: number[] = [];
  for (let start = 0; start < count; start += MESSAGES_PER_GROUP) starts.push(start);
  return starts;
}

/** The current session's messages with the states of a send. */
export function MessageList(props: MessageListProps) {
  const session = useAppStore(selectCurrentSession);
  const mode = useAppStore((s) => s.mode);
  const generating = useAppStore(selectCurrentGenerating);
  const queued = useAppStore(selectCurrentQueued);
  const searching = useAppStore(selectCurrentSearching);
  const translating = useAppStore(selectCurrentTranslating);
  const translationCaptions = useAppStore((s) => s.translationCaptions);
  const openNewPrompt = useAppStore((s) => s.openNewPrompt);
  const menuOpenAt = useAppStore((s) => s.saveMenu?.idx ?? -1);
  const messages = session?.messages ?? [];
  const sessionId = session?.id;
  // The groups of a session just opened, or shown again, are all drawn once before any is skipped
  // out of view: each then keeps the height it was drawn with, and the scroll to the bottom lands
  // where it aims.
  const shown = !props.hidden;
  const [skipFor, setSkipFor] = useState<string | undefined>(undefined);
  const skipping = shown && sessionId !== undefined && skipFor === sessionId;

  useEffect(() => {
    if (!shown) {
      setSkipFor(undefined);
      return;
    }
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setSkipFor(sessionId));
    });
    return () => cancelAnimationFrame(frame);
  }, [sessionId, shown]);

  const messagesAreaRef = useRef<HTMLDivElement>(null);
  const messagesEndRef = useRef<HTMLDivElement>(null);
  const stickToBottom = followingOf(useAppStoreApi());
  const follow = useFollowAnswer({ sessionId, messages, generating, stickToBottom, messagesAreaRef, messagesEndRef });

  const streamingIndex = generating ? messages.length - 1 : -1;
  const last = messages[messages.length - 1];

  return (
    <div className="messages-area no-scrollbar" hidden={props.hidden} ref={messagesAreaRef} {...follow}>
      {messages.length === 0 && !generating && <EmptyState gate={props.gate} />}
      {groupStarts(messages.length).map((start) => {
        const end = Math.min(start + MESSAGES_PER_GROUP, messages.length);
        return (
          <MessageGroup
            key={start}
            sessionId={session?.id}
            messages={messages}
            start={start}
            end={end}
            mode={mode}
            streamingIndex={streamingIndex >= start && streamingIndex < end ? streamingIndex : -1}
            skipOffscreen={skipping && end < messages.length && !(menuOpenAt >= start && menuOpenAt < end)}
            translationCaptions={translationCaptions}
            onSaveToQuickPrompts={openNewPrompt}
            renderWorkspaceReplyActions={props.renderWorkspaceReplyActions}
          />
        );
      })}
      {searching && (
        <div className="message-row assistant">
          <div className="message-bubble assistant queued">
            {translating ? "Preparing translated search..." : "Searching attached files…"}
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
      {queued && (
        <div className="message-row assistant">
          <div className="message-bubble assistant queued">Queued…</div>
        </div>
      )}
      <div ref={messagesEndRef} />
    </div>
  );
}
