import { useEffect, useRef } from "react";
import { useAppStore } from "../app/store/appStore";

/** "Export ▾" and its menu of the two formats; a press outside the menu or Escape closes it. */
export function ExportMenu({ id }: { id: string }) {
  const open = useAppStore((s) => s.exportMenuDocId === id);
  const toggle = useAppStore((s) => s.toggleExportMenu);
  const close = useAppStore((s) => s.closeExportMenu);
  const exportDocx = useAppStore((s) => s.exportDocx);
  const exportPdf = useAppStore((s) => s.exportPdf);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (!menu.current?.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    window.addEventListener("pointerdown", onPointer);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onPointer);
      window.removeEventListener("keydown", onKey);
    };
  }, [open, close]);

  return (
    <div className="docs-focus-export-menu" ref={menu}>
      <button className="docs-focus-edit-btn" onClick={() => toggle(id)}>
        Export ▾
      </button>
      {open && (
        <div className="docs-focus-export-dropdown">
          <button onClick={() => void exportDocx(id)}>Export DOCX</button>
          <button onClick={() => void exportPdf(id)}>Export PDF</button>
        </div>
      )}
    </div>
  );
}
