import { useRef } from "react";
import { catalogEntry, fitLabel, modelFit, pickerOrder } from "./catalog";
import { installView } from "./modelRows";
import { usePickerKeys } from "./pickerKeys";
import { pullPercent } from "./pull";
import type { ModelRuntime } from "./runtimeActions";
import type { RuntimeCells } from "./runtimeSlice";
import type { HardwareFit } from "./types";

/** The part of the runtime's state that the picker draws or changes. */
export const MODEL_PICKER_CELLS = [
  "ollamaStatus",
  "installedModels",
  "systemRamGb",
  "gpuInfo",
  "quickPickerIds",
  "modelPickerOpen",
  "pullState",
  "removingModel",
] as const;

export interface ModelPickerProps {
  cells: Pick<RuntimeCells, (typeof MODEL_PICKER_CELLS)[number]>;
  runtime: ModelRuntime;
  currentModel: string;
  anyTaskBusy: boolean;
  /** Opens the settings window on its General tab, where the library is. */
  openSettings(): void;
}

const fitTooltips: Record<Exclude<HardwareFit, "unknown">, string> = {
  recommended: "Runs well on your device",
  may_be_slower: "May be slower on your device",
  not_recommended: "May not work well on your device",
};

const stageWords = { pulling: "Downloading", verifying: "Verifying", finalizing: "Finalizing…" } as const;

function triggerName(cells: ModelPickerProps["cells"], currentModel: string): string {
  if (currentModel !== "") return catalogEntry(currentModel)?.label ?? currentModel;
  const pull = cells.pullState;
  if (pull?.stage === "failed") return pull.errorKind === "disk_space" ? "Disk full" : "Install failed";
  if (pull) {
    const percent = pullPercent(pull);
    return percent !== null ? `${percent}%` : "Installing…";
  }
  return cells.installedModels.length === 0 ? "No model installed" : "No model selected";
}

/** Fills the chat header's model area: the session's model and the quick picker dropdown. */
export function ModelPicker({ cells, runtime, currentModel, anyTaskBusy, openSettings }: ModelPickerProps) {
  const triggerRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const keys = usePickerKeys(cells.modelPickerOpen, runtime.closeModelPicker, triggerRef, panelRef, cells.removingModel);
  const status = cells.ollamaStatus;
  if (status === "not-installed" || status === "unavailable") {
    return (
      <div className="ollama-header-blocked">
        <span className={`ollama-dot ${status}`} />
        <span className="ollama-header-blocked-text">{status === "not-installed" ? "Ollama not installed" : "Ollama unavailable"}</span>
      </div>
    );
  }
  const installed = new Set(cells.installedModels);
  const hardware = { systemRamGb: cells.systemRamGb, gpuInfo: cells.gpuInfo };
  return (
    <>
      <button
        ref={triggerRef}
        className="model-trigger"
        disabled={anyTaskBusy}
        title={anyTaskBusy ? "Finish the current task before switching models" : undefined}
        onClick={runtime.toggleModelPicker}
      >
        <span className="model-trigger-label">Model</span>
        <span className="model-trigger-name">{triggerName(cells, currentModel)}</span>
        <span className="model-caret">▾</span>
      </button>
      {cells.modelPickerOpen && (
        <>
          <div className="picker-backdrop" onClick={runtime.closeModelPicker} />
          <div className="model-picker" ref={panelRef} tabIndex={-1} onKeyDown={keys.onPanelKeyDown}>
            {pickerOrder(cells.quickPickerIds, cells.installedModels).map((row) => {
              const isInstalled = installed.has(row.id);
              const isActive = row.id === currentModel;
              const classes = ["model-picker-row"];
              if (isActive) classes.push("active");
              if (isInstalled && !isActive) classes.push("selectable");
              const fit = modelFit(row.ramGb, hardware);
              const fitText = fitLabel(fit);
              const install = isInstalled ? null : installView(row.id, cells.pullState);
              return (
                <div
                  key={row.id}
                  className={classes.join(" ")}
                  tabIndex={isInstalled && !isActive ? -1 : undefined}
                  onClick={isInstalled && !isActive ? () => runtime.switchSessionModel(row.id) : undefined}
                >
                  <div className="model-picker-info">
                    <div className="model-picker-title">{row.role}</div>
                    <div className="model-picker-subtitle">{row.label}</div>
                    {fitText !== null && fit !== "unknown" && (
                      <span
                        className={`model-picker-compat model-picker-compat--${fit}`}
                        title={fitTooltips[fit]}
                      >
                        {fitText}
                      </span>
                    )}
                  </div>
                  {isActive && <span className="model-picker-active-tag">Active</span>}
                  {isInstalled && !isActive &&
                    (cells.removingModel === row.id ? (
                      <span className="model-picker-removing">Removing…</span>
                    ) : (
                      <button
                        className="model-picker-remove"
                        disabled={cells.removingModel !== null}
                        onClick={(event) => {
                          event.stopPropagation();
                          runtime.askToRemoveModel(row.id);
                        }}
                      >
                        Remove
                      </button>
                    ))}
                  {install?.kind === "progress" && (
                    <>
                      <div className="model-picker-progress-info">
                        <span className="model-picker-stage">{stageWords[install.stage as keyof typeof stageWords]}</span>
                        {install.percent !== null && <span className="model-picker-pct">{install.percent}%</span>}
                      </div>
                      {install.stage !== "finalizing" && install.percent !== null && (
                        <div className="picker-row-progress">
                          <div className="picker-row-progress-fill" style={{ width: `${install.percent}%` }} />
                        </div>
                      )}
                    </>
                  )}
                  {install?.kind === "button" && (
                    <button
                      className={install.failure ? "model-picker-install failed" : "model-picker-install"}
                      disabled={install.disabled}
                      title={install.tooltip}
                      onClick={(event) => {
                        event.stopPropagation();
                        void runtime.startModelPull(row.id);
                      }}
                    >
                      {install.failure === "disk" ? "Free space" : install.failure === "other" ? "Failed" : "Install"}
                    </button>
                  )}
                </div>
              );
            })}
            <div className="picker-separator" />
            <button
              className="picker-manage-btn"
              onClick={() => {
                runtime.closeModelPicker();
                openSettings();
              }}
            >
              Manage quick model list
            </button>
          </div>
        </>
      )}
    </>
  );
}
