/** Placeholder for the model library view (see README.md in this folder). */
export function ModelLibrary() {
  return <div className="model-lib-section" />;
}
