import { QUICK_PICKER_MAX, catalogEntry, fitLabel, libraryAdvancedIds, libraryMainIds, modelFit } from "./catalog";
import type { ModelCatalogEntry } from "./catalog";
import { installView } from "./modelRows";
import type { ModelRuntime } from "./runtimeActions";
import type { RuntimeCells } from "./runtimeSlice";
import type { HardwareFit } from "./types";

/** The part of the runtime's state that the library draws. */
export const MODEL_LIBRARY_CELLS = [
  "installedModels",
  "systemRamGb",
  "gpuInfo",
  "quickPickerIds",
  "advancedModelsOpen",
  "pullState",
  "removingModel",
] as const;

export interface ModelLibraryProps {
  cells: Pick<RuntimeCells, (typeof MODEL_LIBRARY_CELLS)[number]>;
  runtime: ModelRuntime;
  currentModel: string;
}

const fitClass: Record<HardwareFit, string> = {
  recommended: "good",
  may_be_slower: "warn",
  not_recommended: "bad",
  unknown: "",
};

function rowsOf(ids: readonly string[]): ModelCatalogEntry[] {
  return ids.map((id) => catalogEntry(id)).filter((row): row is ModelCatalogEntry => row !== undefined);
}

function LibraryRow({ row, cells, runtime, currentModel }: ModelLibraryProps & { row: ModelCatalogEntry }) {
  const inPicker = cells.quickPickerIds.includes(row.id);
  const isActive = row.id === currentModel;
  const isInstalled = cells.installedModels.includes(row.id);
  const classes = ["model-lib-row"];
  if (isActive && inPicker) classes.push("active");
  if (inPicker) classes.push("in-picker");
  if (!inPicker && cells.quickPickerIds.length >= QUICK_PICKER_MAX) classes.push("at-limit");
  const fit = modelFit(row.ramGb, { systemRamGb: cells.systemRamGb, gpuInfo: cells.gpuInfo });
  const fitText = fitLabel(fit);
  const install = isInstalled ? null : installView(row.id, cells.pullState);

  let action = null;
  if (isActive) {
    action = null;
  } else if (isInstalled) {
    action =
      cells.removingModel === row.id ? (
        <span className="model-lib-removing">Removing…</span>
      ) : (
        <button
          className="model-lib-remove-btn"
          disabled={cells.removingModel !== null || cells.pullState !== null}
          onClick={() => runtime.askToRemoveModel(row.id)}
        >
          Remove
        </button>
      );
  } else if (install?.kind === "progress") {
    action = (
      <span className="model-lib-progress">{install.percent !== null ? `${install.percent}%` : "Installing…"}</span>
    );
  } else if (install?.kind === "button") {
    action = (
      <button
        className={install.failure ? "model-lib-install-btn failed" : "model-lib-install-btn"}
        disabled={install.disabled}
        title={install.tooltip}
        onClick={() => void runtime.startModelPull(row.id)}
      >
        {install.failure === "disk" ? "Free space — retry" : install.failure === "other" ? "Failed — retry" : "Install"}
      </button>
    );
  }

  return (
    <div className={classes.join(" ")} onClick={() => runtime.toggleQuickPicker(row.id)}>
      <div className="model-lib-main">
        <div className="model-lib-name-row">
          <span className="model-lib-name">{row.label}</span>
          <span className="model-lib-role">{row.role}</span>
          {row.thinkSupported && <span className="model-lib-think-badge">Thinking available</span>}
          {row.translateSearchAvailable && <span className="model-lib-think-badge">Translate available</span>}
        </div>
        <div className="model-lib-desc">{row.shortDescription}</div>
        <div className="model-lib-badges">
          {isActive && <span className="model-lib-badge model-lib-badge--active">Active</span>}
          {isInstalled && !isActive && <span className="model-lib-badge model-lib-badge--installed">Installed</span>}
          {inPicker && <span className="model-lib-badge model-lib-badge--surface">Quick picker</span>}
          {fitText !== null && <span className={`model-lib-badge model-lib-badge--hw-${fitClass[fit]}`}>{fitText}</span>}
        </div>
      </div>
      {/* Clicks in the action area never change the quick picker list. */}
      <div className="model-lib-action" onClick={(event) => event.stopPropagation()}>
        {action}
      </div>
    </div>
  );
}

/** Every catalog model with its fit and install state; a click on a row edits the quick picker list. */
export function ModelLibrary(props: ModelLibraryProps) {
  const { cells } = props;
  const open = cells.advancedModelsOpen;
  return (
    <div className="model-lib">
      <div className="model-lib-section">
        <div className="model-lib-section-title">Main models</div>
        <div className="model-lib-list">
          {rowsOf(libraryMainIds).map((row) => (
            <LibraryRow key={row.id} row={row} {...props} />
          ))}
        </div>
      </div>
      <div className="model-lib-section">
        <button className="model-lib-section-toggle" onClick={props.runtime.toggleAdvancedModels}>
          <span className="model-lib-section-title">Advanced models</span>
          <span className="model-lib-section-cue">{open ? "Hide ▴" : "Show ▾"}</span>
        </button>
        {open && (
          <div className="model-lib-list">
            {rowsOf(libraryAdvancedIds).map((row) => (
              <LibraryRow key={row.id} row={row} {...props} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
