import { useAppStore } from "../store/appStore";

/** Placeholder for the block hover preview (see README.md in this folder). */
export function BlockPreviewPopup() {
  const blockPreview = useAppStore((s) => s.blockPreview);
  if (!blockPreview) return null;
  return (
    <div className="pm-prompt-preview" style={{ top: blockPreview.top, left: blockPreview.left }} />
  );
}
