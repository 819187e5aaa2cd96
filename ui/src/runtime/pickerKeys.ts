import { useEffect, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";

/** The rows that can be chosen: installed models other than the active one. */
const CHOOSABLE_ROWS = ".model-picker-row.selectable";

/** The picker's buttons that Tab stops at: a row's Remove or Install, and "Manage quick model list". */
const TAB_STOPS = "button:not(:disabled)";

/**
 * Where Tab (or Shift+Tab, `back`) goes from `from` inside the panel: the next of its buttons in
 * document order, and after the last one round to the first. Tab never leaves the open picker, so
 * that the focus cannot reach the controls under its backdrop; its Remove and Install buttons stay
 * within reach, and Escape is the way out.
 */
function nextTabStop(panel: HTMLElement, from: Element, back: boolean): HTMLElement | null {
  const stops = [...panel.querySelectorAll<HTMLElement>(TAB_STOPS)];
  const side = back ? Node.DOCUMENT_POSITION_PRECEDING : Node.DOCUMENT_POSITION_FOLLOWING;
  const beyond = stops.filter((stop) => from.compareDocumentPosition(stop) & side);
  return (back ? beyond.at(-1) ?? stops.at(-1) : beyond[0] ?? stops[0]) ?? null;
}

function focusIsLost(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

/**
 * The picker's keys. Opening it puts the focus on its first choosable row (on the panel when there
 * is none); the arrow keys move between those rows, Enter chooses the focused one, Tab and
 * Shift+Tab go round the picker's buttons, and Escape closes the dropdown. When it closes with the
 * focus inside, the focus goes back to the trigger.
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
      if (event.key === "Escape") {
        close();
      } else if (event.key === "Tab" && panel !== null && focusIsLost()) {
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
