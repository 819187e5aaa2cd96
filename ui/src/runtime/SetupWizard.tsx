import { invokeCommand } from "../native/bridge";
import { catalogEntry, fitLabel, modelFit, onboardingModels, suggestSetupModel } from "./catalog";
import { pullFailureText, pullPercent } from "./pull";
import type { ModelRuntime } from "./runtimeActions";
import type { RuntimeCells } from "./runtimeSlice";
import type { HardwareFit } from "./types";

/** The part of the runtime's state that the wizard's cards draw. */
export const SETUP_WIZARD_CELLS = [
  "ollamaStatus",
  "installedModels",
  "systemRamGb",
  "gpuInfo",
  "setupStep",
  "setupChosenModel",
  "installStage",
  "installLine",
  "pullState",
] as const;

export interface SetupWizardProps {
  cells: Pick<RuntimeCells, (typeof SETUP_WIZARD_CELLS)[number]>;
  runtime: ModelRuntime;
}

const stageTexts: Record<string, string> = {
  preparing: "Preparing Ollama installer...",
  downloading: "Downloading Ollama installer...",
  installing: "Running Ollama installer...",
  starting: "Starting Ollama...",
  checking: "Checking Ollama...",
  failed: "Installation failed. Check your connection and try again.",
};

const fitNoteClass: Record<HardwareFit, string> = {
  recommended: "good",
  may_be_slower: "warn",
  not_recommended: "bad",
  unknown: "",
};

const ignore = () => undefined;

function Brand() {
  return <div className="setup-brand">Tolvane Local</div>;
}

function EngineCard({ cells, runtime }: SetupWizardProps) {
  return (
    <div className="setup-card">
      <Brand />
      <h1 className="setup-title">Set up local AI</h1>
      <p className="setup-body">
        Tolvane Local runs AI models entirely on your computer — no cloud, no account, nothing leaves your machine.
      </p>
      <p className="setup-body">First, install the Ollama engine that runs local AI models.</p>
      {cells.ollamaStatus === "unavailable" ? (
        <>
          <div className="setup-notice">
            Ollama is installed but not responding. Open it from your applications, then retry.
          </div>
          <div className="setup-actions">
            <button className="setup-primary-btn" onClick={() => void runtime.retryOllama()}>
              Retry
            </button>
          </div>
        </>
      ) : (
        <div className="setup-actions">
          <button className="setup-primary-btn" onClick={() => void runtime.runAutomaticInstall()}>
            <span>Install automatically</span>
            <span className="setup-btn-sub">Installs Ollama in the background</span>
          </button>
          <button className="setup-secondary-btn" onClick={runtime.openManualEngineSetup}>
            <span>Install manually</span>
            <span className="setup-btn-sub">Download and run the installer yourself</span>
          </button>
        </div>
      )}
    </div>
  );
}

function EngineQuickCard({ cells, runtime }: SetupWizardProps) {
  const failed = cells.installStage === "failed";
  const text = stageTexts[cells.installStage];
  return (
    <div className="setup-card">
      <Brand />
      <h1 className="setup-title">{failed ? "Installation failed" : "Installing Ollama..."}</h1>
      <div className="setup-install-status">
        {!failed && <span className="setup-install-spinner" />}
        {text !== undefined && <span>{text}</span>}
      </div>
      {failed ? (
        <div className="setup-actions">
          <button className="setup-primary-btn" onClick={() => void runtime.runAutomaticInstall()}>
            Try again
          </button>
          <button className="setup-secondary-btn" onClick={runtime.openManualEngineSetup}>
            Install manually instead
          </button>
        </div>
      ) : (
        <div className="setup-install-details">
          <div className="setup-install-activity">
            <div className="setup-install-activity-fill" />
          </div>
          {cells.installLine !== "" && <div className="setup-install-line">{cells.installLine}</div>}
          <p className="setup-body">
            This can take a few minutes. Tolvane Local will continue automatically when Ollama is ready.
          </p>
        </div>
      )}
    </div>
  );
}

function EngineManualCard({ runtime }: SetupWizardProps) {
  return (
    <div className="setup-card">
      <Brand />
      <h1 className="setup-title">Install Ollama manually</h1>
      <p className="setup-body">Download and install Ollama, then come back here and click Continue.</p>
      <div className="setup-actions">
        <button className="setup-primary-btn" onClick={() => void runtime.retryOllama()}>
          I've installed Ollama — continue
        </button>
        <button className="setup-secondary-btn" onClick={runtime.backToEngineSetup}>
          Use automatic install instead
        </button>
        <button className="setup-secondary-btn" onClick={() => invokeCommand("open_ollama_installer_url").catch(ignore)}>
          Download installer (.tgz)
        </button>
        <button className="setup-secondary-btn" onClick={() => invokeCommand("open_ollama_download").catch(ignore)}>
          Open Ollama website
        </button>
      </div>
    </div>
  );
}

function ModelCard({ cells, runtime, wizardModel, suggestion }: SetupWizardProps & WizardModel) {
  const installed = new Set(cells.installedModels);
  const hardware = { systemRamGb: cells.systemRamGb, gpuInfo: cells.gpuInfo };
  const anyOnboardingInstalled = onboardingModels.some((row) => installed.has(row.id));
  const wizardInstalled = installed.has(wizardModel);
  const useModel = () => runtime.chooseSetupModel(wizardModel);
  const download = () => void runtime.downloadSetupModel(wizardModel);
  return (
    <div className="setup-card">
      <h1 className="setup-title">Choose a model</h1>
      <p className="setup-body">
        {anyOnboardingInstalled
          ? "You already have a model installed. Select one to use, or download a different one."
          : "Download a local AI model to get started. You can add more later."}
      </p>
      <div className="setup-model-list">
        {onboardingModels.map((row) => {
          const fit = modelFit(row.ramGb, hardware);
          const note = fitLabel(fit);
          const classes = ["setup-model-row"];
          if (row.id === wizardModel) classes.push("selected");
          if (row.id === suggestion) classes.push("recommended");
          return (
            <div key={row.id} className={classes.join(" ")} onClick={() => runtime.pickSetupModel(row.id)}>
              <div className="setup-model-info">
                <div className="setup-model-name">{row.label}</div>
                <div className="setup-model-tier">{row.role}</div>
                <div className="setup-model-desc">{row.shortDescription}</div>
                {installed.has(row.id) && <span className="setup-installed-badge">Installed</span>}
                {note !== null && (
                  <div className={`setup-compat-note setup-compat-note--${fitNoteClass[fit]}`}>{note}</div>
                )}
              </div>
              <span className={row.id === wizardModel ? "setup-model-dot active" : "setup-model-dot"} />
            </div>
          );
        })}
      </div>
      <div className="setup-actions">
        <button className="setup-primary-btn" onClick={wizardInstalled ? useModel : download}>
          {wizardInstalled ? "Use model and continue" : "Download and continue"}
        </button>
      </div>
    </div>
  );
}

function InstallingCard({ cells, runtime, wizardModel }: SetupWizardProps & WizardModel) {
  const pull = cells.pullState;
  const name = pull?.model ?? wizardModel;
  const row = catalogEntry(name);
  const title =
    pull?.stage === "finalizing" ? "Finalizing…" : pull?.stage === "verifying" ? "Verifying…" : "Downloading model…";
  const percent = pullPercent(pull);
  return (
    <div className="setup-card">
      <h1 className="setup-title">{title}</h1>
      <p className="setup-body">{row ? `${row.label} — ${row.role}` : name}</p>
      {percent !== null && pull?.stage !== "finalizing" && (
        <div className="setup-progress-track">
          <div className="setup-progress-fill" style={{ width: `${percent}%` }} />
        </div>
      )}
      {pull?.stage === "failed" && (
        <>
          <div className="setup-notice setup-notice--error">{pullFailureText(pull)}</div>
          <div className="setup-actions">
            <button className="setup-secondary-btn" onClick={runtime.backToModelChoice}>
              Back
            </button>
          </div>
        </>
      )}
    </div>
  );
}

function DoneCard({ runtime, wizardModel }: SetupWizardProps & WizardModel) {
  const row = catalogEntry(wizardModel);
  return (
    <div className="setup-card">
      <div className="setup-done-check">✓</div>
      <h1 className="setup-title">Ready</h1>
      <p className="setup-body">{row ? `${row.label} is installed and ready.` : "Your model is installed and ready."}</p>
      <div className="setup-actions">
        <button
          className="setup-primary-btn"
          onClick={runtime.finishSetup}
        >
          Start using Tolvane Local
        </button>
      </div>
    </div>
  );
}

interface WizardModel {
  wizardModel: string;
  suggestion: string;
}

/** The first-run card for the current `setupStep`; the shell places it in its "setup-gate". */
export function SetupWizard(props: SetupWizardProps) {
  const { cells } = props;
  const suggestion = suggestSetupModel(cells.installedModels, { systemRamGb: cells.systemRamGb, gpuInfo: cells.gpuInfo });
  const model: WizardModel = { wizardModel: cells.setupChosenModel || suggestion, suggestion };
  switch (cells.setupStep) {
    case "engine":
      return <EngineCard {...props} />;
    case "engine-quick":
      return <EngineQuickCard {...props} />;
    case "engine-manual":
      return <EngineManualCard {...props} />;
    case "model":
      return <ModelCard {...props} {...model} />;
    case "installing":
      return <InstallingCard {...props} {...model} />;
    case "done":
      return <DoneCard {...props} {...model} />;
    default:
      return null;
  }
}
