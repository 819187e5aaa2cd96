import { GearIcon } from "../icons/Icons";
import brandIcon from "../../assets/icon.png";
import { OllamaStatusIndicator } from "./OllamaStatusIndicator";
import { useAppStore } from "../store/appStore";
import { SessionList } from "./SessionList";

/** The left column: brand, mode switch, new workspace, both session lists and the footer. */
export function Sidebar() {
  const mode = useAppStore((s) => s.mode);
  const editingDocument = useAppStore((s) => s.editingDocumentId !== null);
  const aiEditOpen = useAppStore((s) => s.aiEditOpen);
  const switchMode = useAppStore((s) => s.switchMode);
  const newWorkspace = useAppStore((s) => s.newWorkspace);
  const openSettings = useAppStore((s) => s.openSettings);
  const classes = ["sidebar"];
  if (editingDocument) classes.push("sidebar-doc-focused");
  return (
    <aside className={classes.join(" ")} hidden={aiEditOpen}>
      <div className="sidebar-brand">
        <img className="brand-mark" src={brandIcon} alt="" aria-hidden="true" draggable={false} />
        <div className="brand-copy">
          <div className="brand-name">Tolvane Local</div>
          <div className="brand-sub">Private local AI</div>
        </div>
      </div>
      <div className="mode-switch">
        <button
          type="button"
          className={
            mode === "workspace"
              ? "mode-btn mode-btn--workspace active"
              : "mode-btn mode-btn--workspace"
          }
          disabled={editingDocument}
          onClick={() => {
            if (mode !== "workspace") switchMode("workspace");
          }}
        >
          Workspace
        </button>
      </div>
      <button type="button" className="new-chat-btn" onClick={newWorkspace}>
        <span className="new-chat-icon">+</span>
        <span className="new-chat-label">New workspace</span>
      </button>
      <SessionList />
      <div className="sidebar-footer">
        <OllamaStatusIndicator />
        <button
          type="button"
          className="settings-entry-btn"
          title="Settings"
          onClick={() => openSettings()}
        >
          <GearIcon />
          <span className="settings-entry-label">Settings</span>
        </button>
      </div>
    </aside>
  );
}
