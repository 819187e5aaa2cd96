import type { OllamaStatus } from "./types";

export interface OllamaGateProps {
  status: OllamaStatus;
  retryOllama(): void;
  openWebsiteConfirm(): void;
}

/** Shown in place of content while no model server can be used. */
export function OllamaGate({ status, retryOllama, openWebsiteConfirm }: OllamaGateProps) {
  if (status === "not-installed") {
    return (
      <div className="ollama-gate">
        <div className="gate-title">Ollama required</div>
        <div className="gate-body">
          Tolvane Local runs AI models on your machine using Ollama. Get it from the official website — it's free and
          takes about a minute.
        </div>
        <div className="gate-actions">
          <button className="gate-btn primary" onClick={openWebsiteConfirm}>
            Get Ollama — official website
          </button>
          <button className="gate-btn" onClick={retryOllama}>
            I've installed it
          </button>
        </div>
      </div>
    );
  }
  if (status === "unavailable") {
    return (
      <div className="ollama-gate">
        <div className="gate-title">Ollama not responding</div>
        <div className="gate-body">Ollama is installed but isn't running. Open it from your applications, then retry.</div>
        <div className="gate-actions">
          <button className="gate-btn primary" onClick={retryOllama}>
            Retry
          </button>
        </div>
      </div>
    );
  }
  return null;
}
