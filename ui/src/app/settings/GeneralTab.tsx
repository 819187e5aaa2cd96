import { ModelLibrary } from "../slots";
import { useAppStore } from "../store/appStore";
import { SETTING_CHOICES } from "./appSettings";

export function GeneralTab() {
  const settings = useAppStore((s) => s.settings);
  const saveSettings = useAppStore((s) => s.saveSettings);
  const askClearDocumentCache = useAppStore((s) => s.askClearDocumentCache);
  return (
    <>
      <div className="settings-section">
        <div className="settings-section-label">AI Settings</div>
        {SETTING_CHOICES.map((choice) => (
          <div className="settings-row" key={choice.key}>
            <div className="settings-row-label">{choice.label}</div>
            <div className="settings-row-sub">{choice.sub}</div>
            <div className="settings-choice-group">
              {choice.options.map((option) => (
                <button
                  key={option.value}
                  type="button"
                  className={
                    settings[choice.key] === option.value
                      ? "settings-choice-btn active"
                      : "settings-choice-btn"
                  }
                  onClick={() => saveSettings({ [choice.key]: option.value })}
                >
                  {option.label}
                </button>
              ))}
            </div>
          </div>
        ))}
        <div className="settings-section-label">Storage</div>
        <div className="settings-row">
          <div className="settings-row-label">Document cache</div>
          <div className="settings-row-sub">
            Stored text and index data from attached files. Clearing it forces files to be re-indexed
            on next use.
          </div>
          <button
            type="button"
            className="settings-danger-btn"
            onClick={askClearDocumentCache}
          >
            Clear document cache
          </button>
        </div>
      </div>
      <div className="settings-section">
        <div className="settings-section-label">Manage quick model list</div>
        <ModelLibrary />
      </div>
    </>
  );
}
