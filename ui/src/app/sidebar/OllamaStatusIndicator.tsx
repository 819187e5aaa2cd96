import { useAppStore } from "../store/appStore";

const LABELS: Record<string, string> = {
  starting: "Starting…",
  ready: "Running locally",
  "not-installed": "Not installed",
  unavailable: "Unavailable",
};

export function OllamaStatusIndicator() {
  const ollamaStatus = useAppStore((s) => s.ollamaStatus);
  return (
    <>
      <span className={`ollama-dot ${ollamaStatus}`} title={`Ollama: ${ollamaStatus}`} />
      <span className="ollama-label">{LABELS[ollamaStatus] ?? "Running locally"}</span>
    </>
  );
}
