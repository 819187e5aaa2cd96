import { useAppStore } from "../store/appStore";

/** Placeholder for the workspace panel view (see README.md in this folder). */
export function WorkspacePanel() {
  const workspacePanelOpen = useAppStore((s) => s.workspacePanelOpen);
  return <aside className={workspacePanelOpen ? "workspace-panel" : "workspace-panel collapsed"} />;
}
