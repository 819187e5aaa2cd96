/** Placeholder for the first-run setup view (see README.md in this folder). */
export function SetupWizard() {
  return <div className="setup-card" />;
}
