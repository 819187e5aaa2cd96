import { useEffect, type RefObject } from "react";

/**
 * A modal dialog's keys and focus. While it is shown it is the topmost layer: it takes the focus
 * (on `initial`), and Escape cancels it and goes no further, so that a dropdown or view under it
 * keeps its own state. When it closes, the focus goes back to the control that had it before, when
 * that control is still there.
 */
export function useDialogKeys(shown: boolean, cancel: () => void, initial: RefObject<HTMLElement | null>) {
  useEffect(() => {
    if (!shown) return;
    const opener = document.activeElement;
    initial.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      cancel();
    };
    // Caught on the way down, before any listener of the views under the dialog hears it.
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      // The dialog is gone, and with it the element that had the focus.
      const focused = document.activeElement;
      const lost = focused === null || focused === document.body;
      if (lost && opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, [shown, cancel, initial]);
}
