import { useEffect, useRef, type RefObject } from "react";

/** Elements that can take the focus; Tab passes over those with a negative tab index. */
const FOCUSABLE = "button, input, textarea, select, a[href], [tabindex]";

/** The elements of `container` that Tab stops at, in document order. */
function tabStops(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => element.tabIndex >= 0 && !element.matches(":disabled"),
  );
}

/**
 * Where Tab (or Shift+Tab, `back`) goes from `from` within `container`: the next of its tab stops in
 * document order, and after the last one round to the first. From the container itself or from an
 * element outside it, Tab goes to the first stop and Shift+Tab to the last.
 */
export function nextTabStop(container: HTMLElement, from: Element, back: boolean): HTMLElement | null {
  const stops = tabStops(container);
  const side = back ? Node.DOCUMENT_POSITION_PRECEDING : Node.DOCUMENT_POSITION_FOLLOWING;
  const beyond = stops.filter((stop) => from.compareDocumentPosition(stop) & side);
  return (back ? beyond.at(-1) ?? stops.at(-1) : beyond[0] ?? stops[0]) ?? null;
}

/**
 * Whether the key is Tab, with or without Shift. WebKitGTK names Shift+Tab's key (ISO_Left_Tab)
 * "Unidentified"; its code is "Tab" all the same.
 */
export function isTabKey(event: KeyboardEvent): boolean {
  return event.key === "Tab" || event.code === "Tab";
}

/** Puts the focus on `preferred`, or on the first of the layer's tab stops that takes it. */
function focusInto(layer: HTMLElement, preferred: HTMLElement | null) {
  for (const element of [preferred, ...tabStops(layer)]) {
    element?.focus();
    if (layer.contains(document.activeElement)) return;
  }
}

/** The layers shown now, the topmost last. Only the topmost one hears keys and holds the focus. */
const layers: HTMLElement[] = [];

/**
 * Makes `layer` (a dialog's card, or a menu above a backdrop) the topmost layer of the page while
 * `shown`: it takes the focus (on `initial`, else on its first tab stop); Tab and Shift+Tab go round
 * its own controls; Escape goes no further than the layer, and calls `cancel` when the layer has
 * one; focus that a view under it takes comes back into it. So no key reaches a control under the
 * layer. When it goes, the focus goes back to the control that had it before when that control is
 * still there and not under another layer, else into the layer now on top.
 */
export function useFocusTrap(
  shown: boolean,
  layer: RefObject<HTMLElement | null>,
  cancel?: () => void,
  initial?: RefObject<HTMLElement | null>,
) {
  // The newest `cancel`, so that a caller's new function does not close and reopen the layer.
  const cancelRef = useRef(cancel);
  useEffect(() => {
    cancelRef.current = cancel;
  });

  useEffect(() => {
    const card = layer.current;
    if (!shown || card === null) return;
    const opener = document.activeElement;
    layers.push(card);
    const isTop = () => layers.at(-1) === card;
    // The layer's element that had the focus last.
    let last: HTMLElement | null = null;

    const onKey = (event: KeyboardEvent) => {
      // An input method that is composing a character owns its keys.
      if (!isTop() || event.isComposing) return;
      if (isTabKey(event)) {
        event.preventDefault();
        event.stopPropagation();
        nextTabStop(card, document.activeElement ?? card, event.shiftKey)?.focus();
      } else if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        cancelRef.current?.();
      }
    };
    const onFocusIn = (event: FocusEvent) => {
      if (!isTop()) return;
      const target = event.target as HTMLElement;
      if (card.contains(target)) last = target;
      else focusInto(card, last);
    };
    // Caught on the way down, before any listener of the views under the layer hears it.
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocusIn);
    focusInto(card, initial?.current ?? null);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocusIn);
      layers.splice(layers.indexOf(card), 1);
      // The layer is gone, and with it the element that had the focus.
      const focused = document.activeElement;
      if (focused !== null && focused !== document.body && !card.contains(focused)) return;
      const top = layers.at(-1);
      if (opener instanceof HTMLElement && opener.isConnected && (top === undefined || top.contains(opener))) {
        opener.focus();
      } else if (top !== undefined) {
        focusInto(top, null);
      }
    };
  }, [shown, layer, initial]);
}
