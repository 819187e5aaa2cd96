import { useEffect, useRef } from "react";
import { useAppStore } from "../app/store/appStore";

/**
 * The hover preview of a block's or collected item's text. While it is shown, a wheel turn
 * anywhere outside it scrolls the preview instead of the page.
 */
export function BlockPreviewPopup() {
  const preview = useAppStore((s) => s.blockPreview);
  const keepBlockPreview = useAppStore((s) => s.keepBlockPreview);
  const closeBlockPreview = useAppStore((s) => s.closeBlockPreview);
  const popup = useRef<HTMLDivElement>(null);
  const shown = preview !== null;

  useEffect(() => {
    if (!shown) return;
    const onWheel = (event: WheelEvent) => {
      const element = popup.current;
      if (!element || element.contains(event.target as Node)) return;
      event.preventDefault();
      element.scrollTop += event.deltaY;
    };
    window.addEventListener("wheel", onWheel, { passive: false, capture: true });
    return () => window.removeEventListener("wheel", onWheel, { capture: true });
  }, [shown]);

  if (!preview) return null;
  return (
    <div
      ref={popup}
      className="pm-prompt-preview"
      style={{ top: preview.top, left: preview.left }}
      onMouseEnter={keepBlockPreview}
      onMouseLeave={closeBlockPreview}
    >
      {preview.content}
    </div>
  );
}
