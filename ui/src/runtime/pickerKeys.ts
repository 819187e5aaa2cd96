import { useEffect, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";

/** The rows that can be chosen: installed models other than the active one. */
const CHOOSABLE_ROWS = ".model-picker-row.selectable";

/**
 * The picker's keys. Opening it puts the focus on its first choosable row (on the panel when there
 * is none); the arrow keys move between those rows, Enter chooses the focused one and Escape closes
 * the dropdown. When it closes with the focus inside, the focus goes back to the trigger.
 */
export function usePickerKeys(
  open: boolean,
  close: () => void,
  triggerRef: RefObject<HTMLButtonElement | null>,
  panelRef: RefObject<HTMLDivElement | null>,
) {
  useEffect(() => {
    if (!open) return;
    const panel = panelRef.current;
    (panel?.querySelector<HTMLElement>(CHOOSABLE_ROWS) ?? panel)?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      // The dropdown is gone, and with it the element that had the focus.
      const focused = document.activeElement;
      if (focused === null || focused === document.body || panel?.contains(focused)) triggerRef.current?.focus();
    };
  }, [open, close, triggerRef, panelRef]);

  return {
    onPanelKeyDown(event: ReactKeyboardEvent<HTMLDivElement>) {
      const rows = [...event.currentTarget.querySelectorAll<HTMLElement>(CHOOSABLE_ROWS)];
      const at = rows.indexOf(event.target as HTMLElement);
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        if (rows.length === 0) return;
        const step = event.key === "ArrowDown" ? 1 : -1;
        const next = at === -1 ? (step === 1 ? 0 : rows.length - 1) : (at + step + rows.length) % rows.length;
        rows[next].focus();
      } else if (event.key === "Enter" && at !== -1) {
        // Enter on a row's own button presses that button instead.
        event.preventDefault();
        rows[at].click();
      }
    },
  };
}
