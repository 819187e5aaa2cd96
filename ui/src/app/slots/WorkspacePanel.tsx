import { useApp } from "../AppContext";

/** Placeholder for the workspace panel view (see README.md in this folder). */
export function WorkspacePanel() {
  const { workspacePanelOpen } = useApp();
  return <aside className={workspacePanelOpen ? "workspace-panel" : "workspace-panel collapsed"} />;
}
