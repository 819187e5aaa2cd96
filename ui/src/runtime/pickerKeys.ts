import { useEffect, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";
import { isTabKey, nextTabStop } from "../app/focusTrap";

/** The rows that can be chosen: installed models other than the active one. */
const CHOOSABLE_ROWS = ".model-picker-row.selectable";

function focusIsLost(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

/**
 * The picker's keys. Opening it puts the focus on its first choosable row (on the panel when there
 * is none); the arrow keys move between those rows, Enter chooses the focused one, Tab and
 * Shift+Tab go round the picker's buttons and never leave it, so that the focus cannot reach the
 * controls under its backdrop, and Escape closes the dropdown. When it closes with the focus inside,
 * the focus goes back to the trigger. `removing` is the model whose removal runs.
 */
export function usePickerKeys(
  open: boolean,
  close: () => void,
  triggerRef: RefObject<HTMLButtonElement | null>,
  panelRef: RefObject<HTMLDivElement | null>,
  removing: string | null,
) {
  useEffect(() => {
    if (!open) return;
    const panel = panelRef.current;
    (panel?.querySelector<HTMLElement>(CHOOSABLE_ROWS) ?? panel)?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        close();
      } else if (isTabKey(event) && panel !== null && focusIsLost()) {
        // A control of the picker that went away (the button of a model just removed) leaves the
        // focus nowhere; Tab then goes back into the picker, not to the page under its backdrop.
        event.preventDefault();
        nextTabStop(panel, panel, event.shiftKey)?.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      // The dropdown is gone, and with it the element that had the focus.
      if (focusIsLost() || panel?.contains(document.activeElement)) triggerRef.current?.focus();
    };
  }, [open, close, triggerRef, panelRef]);

  // A confirmed removal takes the question away, and the Remove that asked it: the focus goes to the
  // choosable row that now stands in the removed one's place (the next one, or the previous one
  // when the last was removed), or to "Manage quick model list" when no such row is left.
  useEffect(() => {
    const panel = panelRef.current;
    if (!open || removing === null || panel === null || !focusIsLost()) return;
    const rows = [...panel.querySelectorAll<HTMLElement>(CHOOSABLE_ROWS)];
    const at = rows.findIndex((row) => row.querySelector(".model-picker-removing") !== null);
    (rows[at + 1] ?? rows[at - 1] ?? panel.querySelector<HTMLElement>(".picker-manage-btn"))?.focus();
  }, [open, removing, panelRef]);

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
      } else if (event.key === "Tab") {
        event.preventDefault();
        nextTabStop(event.currentTarget, event.target as Element, event.shiftKey)?.focus();
      } else if (event.key === "Enter" && at !== -1) {
        // Enter on a row's own button presses that button instead.
        event.preventDefault();
        rows[at].click();
      }
    },
  };
}
