import { useRef } from "react";
import { useFocusTrap } from "../app/focusTrap";
import { useAppStore } from "../app/store/appStore";
import type { PanelTab } from "./types";

const BLOCK_TYPES: PanelTab[] = ["note", "tasks", "draft"];

/** The "Add to Workspace" button under a finished reply, and its menu; Escape closes the menu. */
export function SaveToWorkspaceMenu({ index, reply }: { index: number; reply: string }) {
  const menu = useAppStore((s) => (s.saveMenu?.idx === index ? s.saveMenu : null));
  const toggle = useAppStore((s) => s.toggleSaveMenu);
  const close = useAppStore((s) => s.closeSaveMenu);
  const saveReplyAsBlock = useAppStore((s) => s.saveReplyAsBlock);
  const setBlockTab = useAppStore((s) => s.setBlockTab);
  const collectReply = useAppStore((s) => s.collectReply);
  const sessionId = useAppStore((s) => s.activeWorkspaceId);
  const menuRef = useRef<HTMLDivElement>(null);
  useFocusTrap(menu !== null, menuRef, close);
  return (
    <div className="msg-save-actions">
      <button
        className="msg-save-btn"
        title="Add to Workspace"
        onClick={(event) => toggle(index, event.currentTarget.getBoundingClientRect().bottom > window.innerHeight * 0.65)}
      >
        +
      </button>
      {menu && (
        <>
          <div className="picker-backdrop" onClick={close} />
          <div ref={menuRef} className={menu.up ? "msg-save-menu upward" : "msg-save-menu"}>
            {BLOCK_TYPES.map((type) => (
              <button
                key={type}
                className="msg-save-menu-item"
                onClick={() => {
                  saveReplyAsBlock(type, reply);
                  setBlockTab(type);
                  close();
                }}
              >
                {`Add as ${type}`}
              </button>
            ))}
            <div className="msg-save-menu-sep" />
            <button
              className="msg-save-menu-item"
              onClick={() => {
                collectReply(reply, sessionId);
                close();
              }}
            >
              Add to Documents
            </button>
          </div>
        </>
      )}
    </div>
  );
}
