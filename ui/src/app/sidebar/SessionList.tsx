import { useApp } from "../AppContext";
import type { ChatSession, Mode } from "../sessions/chatSession";
import { SessionItem } from "./SessionItem";

function Items({ sessions, listMode, activeId }: { sessions: ChatSession[]; listMode: Mode; activeId: string }) {
  const { mode } = useApp();
  return (
    <div className="sidebar-section-list no-scrollbar">
      {sessions.map((session) => {
        const shownInMain = mode === listMode && session.id === activeId;
        return (
          <SessionItem
            key={session.id}
            session={session}
            listMode={listMode}
            active={shownInMain}
            shownInMain={shownInMain}
          />
        );
      })}
    </div>
  );
}

/** Both session lists, always shown whatever the mode. */
export function SessionList() {
  const app = useApp();
  return (
    <nav className="chat-history">
      <div className="sidebar-workspace-section">
        <div className="sidebar-section-label">Workspaces</div>
        <Items sessions={app.workspaceChats} listMode="workspace" activeId={app.activeWorkspaceId} />
      </div>
      <div className="sidebar-quick-section">
        <button
          type="button"
          className="sidebar-section-label sidebar-section-label--clickable"
          onClick={app.openQuickChat}
        >
          Quick Chat
        </button>
        <button type="button" className="new-chat-btn sidebar-quick-new-chat" onClick={app.newQuickChat}>
          <span className="new-chat-icon">+</span>
          <span className="new-chat-label">New chat</span>
        </button>
        <Items sessions={app.quickChats} listMode="quick" activeId={app.activeQuickChatId} />
      </div>
    </nav>
  );
}
