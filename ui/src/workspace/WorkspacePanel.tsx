import type { ReactNode } from "react";
import { useAppStore } from "../app/store/appStore";
import { BlockEditor } from "./BlockEditor";
import { BlockTabs } from "./BlockTabs";
import { selectCurrentBlocks } from "./workspaceSelectors";

/** The side panel of the current workspace: its blocks by type, the block editor, and `files` below. */
export function WorkspacePanel({ files }: { files?: ReactNode }) {
  const open = useAppStore((s) => s.workspacePanelOpen);
  const expanded = useAppStore((s) => s.blockEditorExpanded);
  const editing = useAppStore((s) => s.editingBlock !== null);
  const classes = ["workspace-panel"];
  if (!open) classes.push("collapsed");
  if (expanded) classes.push("expanded");
  return (
    <aside className={classes.join(" ")}>
      <PanelHeader />
      {open && (editing ? <BlockEditor /> : <BlockTabs />)}
      {open && files}
    </aside>
  );
}

function PanelHeader() {
  const open = useAppStore((s) => s.workspacePanelOpen);
  const expanded = useAppStore((s) => s.blockEditorExpanded);
  const editedType = useAppStore((s) => {
    const id = s.editingBlock?.id;
    if (id === undefined) return null;
    return selectCurrentBlocks(s).find((block) => block.id === id)?.type ?? "block";
  });
  const toggleExpanded = useAppStore((s) => s.toggleBlockEditorExpanded);
  const togglePanel = useAppStore((s) => s.toggleWorkspacePanel);
  return (
    <div className="ws-panel-header">
      {open && editedType !== null && <span className="ws-panel-title">{`Editing ${editedType}`}</span>}
      <div className="ws-panel-header-right">
        {open && editedType !== null && (
          <button
            className={expanded ? "ws-expand-btn active" : "ws-expand-btn"}
            title={expanded ? "Shrink editor" : "Expand editor"}
            onClick={toggleExpanded}
          >
            {expanded ? "Shrink" : "Expand"}
          </button>
        )}
        <button className="ws-panel-toggle" title={open ? "Collapse panel" : "Expand panel"} onClick={togglePanel}>
          {open ? "›" : "‹"}
        </button>
      </div>
    </div>
  );
}
