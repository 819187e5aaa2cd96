import { useRef } from "react";
import { useFocusTrap } from "../focusTrap";
import type { SettingsTab } from "../state/shellUiSlice";
import { useAppStore } from "../store/appStore";
import { GeneralTab } from "./GeneralTab";
import { SupportTab } from "./SupportTab";
import { UpdatesTab } from "./UpdatesTab";

const TABS: readonly { id: SettingsTab; label: string }[] = [
  { id: "general", label: "General" },
  { id: "support", label: "Support" },
  { id: "updates", label: "Updates" },
];

export function SettingsModal() {
  const settingsTab = useAppStore((s) => s.settingsTab);
  const showSettingsTab = useAppStore((s) => s.showSettingsTab);
  const close = useAppStore((s) => s.closeSettings);
  const windowRef = useRef<HTMLDivElement>(null);
  useFocusTrap(true, windowRef);
  return (
    <div className="modal-overlay" onClick={close}>
      <div
        ref={windowRef}
        className="settings-modal"
        role="dialog"
        aria-label="Settings"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="settings-modal-header">
          <span className="settings-modal-title">Settings</span>
          <button type="button" className="settings-modal-close" onClick={close}>
            ✕
          </button>
        </div>
        <div className="settings-tabs" role="tablist" aria-label="Settings sections">
          {TABS.map((tab) => (
            <button
              key={tab.id}
              type="button"
              role="tab"
              aria-selected={settingsTab === tab.id}
              className={settingsTab === tab.id ? "settings-tab-btn active" : "settings-tab-btn"}
              onClick={() => showSettingsTab(tab.id)}
            >
              {tab.label}
            </button>
          ))}
        </div>
        <div className="settings-modal-body">
          {settingsTab === "general" && <GeneralTab />}
          {settingsTab === "support" && <SupportTab />}
          {settingsTab === "updates" && <UpdatesTab />}
        </div>
      </div>
    </div>
  );
}
