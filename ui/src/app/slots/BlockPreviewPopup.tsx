import { useApp } from "../AppContext";

/** Placeholder for the block hover preview (see README.md in this folder). */
export function BlockPreviewPopup() {
  const { blockPreview } = useApp();
  if (!blockPreview) return null;
  return (
    <div className="pm-prompt-preview" style={{ top: blockPreview.top, left: blockPreview.left }} />
  );
}
