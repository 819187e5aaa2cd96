import { useApp } from "../AppContext";
import { SessionItems } from "./SessionItems";

/** Both session lists, always shown whatever the mode. */
export function SessionList() {
  const app = useApp();
  return (
    <nav className="chat-history">
      <div className="sidebar-workspace-section">
        <div className="sidebar-section-label">Workspaces</div>
        <SessionItems sessions={app.workspaceChats} listMode="workspace" activeId={app.activeWorkspaceId} />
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
        <SessionItems sessions={app.quickChats} listMode="quick" activeId={app.activeQuickChatId} />
      </div>
    </nav>
  );
}
