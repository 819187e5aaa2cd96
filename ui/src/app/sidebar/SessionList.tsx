import { useAppStore } from "../store/appStore";
import { SessionItems } from "./SessionItems";

/** Both session lists, always shown whatever the mode. */
export function SessionList() {
  const openQuickChat = useAppStore((s) => s.openQuickChat);
  const newQuickChat = useAppStore((s) => s.newQuickChat);
  return (
    <nav className="chat-history">
      <div className="sidebar-workspace-section">
        <div className="sidebar-section-label">Workspaces</div>
        <SessionItems listMode="workspace" />
      </div>
      <div className="sidebar-quick-section">
        <button
          type="button"
          className="sidebar-section-label sidebar-section-label--clickable"
          onClick={openQuickChat}
        >
          Quick Chat
        </button>
        <button type="button" className="new-chat-btn sidebar-quick-new-chat" onClick={newQuickChat}>
          <span className="new-chat-icon">+</span>
          <span className="new-chat-label">New chat</span>
        </button>
        <SessionItems listMode="quick" />
      </div>
    </nav>
  );
}
