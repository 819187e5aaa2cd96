/** Placeholder for the model server gate view (see README.md in this folder). */
export function OllamaGate() {
  return <div className="ollama-gate" />;
}
