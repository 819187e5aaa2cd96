// The hover preview of a chip or card: it shows after the pointer has rested on the element for a
// moment, stays while the pointer moves onto it, and hides a moment after the pointer leaves both.

import { useEffect, useState } from "react";

export const PREVIEW_SHOW_DELAY_MS = 500;
export const PREVIEW_HIDE_DELAY_MS = 150;

/** Where the hover preview of an element stands: beside it, kept inside the window. */
export function previewPosition(
  element: { top: number; right: number },
  window: { width: number; height: number },
): { top: number; left: number } {
  return { top: Math.min(element.top, window.height - 220), left: Math.min(element.right + 10, window.width - 280) };
}

/** The show and hide timers of one preview; `apply` draws a value, or nothing for null. */
export interface HoverPreview<T> {
  /** The pointer entered an element: after the delay, shows what `value` answers then (nothing for null). */
  show(value: () => T | null): void;
  /** The pointer left the element: hides the preview after a moment unless `keep` comes first. */
  hide(): void;
  /** The pointer reached the preview itself. */
  keep(): void;
  /** Hides the preview at once. */
  close(): void;
  /** Drops the pending timers without drawing anything. */
  cancel(): void;
}

export function hoverPreview<T>(apply: (value: T | null) => void): HoverPreview<T> {
  let showTimer: ReturnType<typeof setTimeout> | null = null;
  let hideTimer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (showTimer !== null) clearTimeout(showTimer);
    if (hideTimer !== null) clearTimeout(hideTimer);
    showTimer = hideTimer = null;
  };
  return {
    show: (value) => {
      cancel();
      showTimer = setTimeout(() => {
        showTimer = null;
        const shown = value();
        if (shown !== null) apply(shown);
      }, PREVIEW_SHOW_DELAY_MS);
    },
    hide: () => {
      cancel();
      hideTimer = setTimeout(() => {
        hideTimer = null;
        apply(null);
      }, PREVIEW_HIDE_DELAY_MS);
    },
    keep: () => {
      if (hideTimer !== null) clearTimeout(hideTimer);
      hideTimer = null;
    },
    close: () => {
      cancel();
      apply(null);
    },
    cancel,
  };
}

/** One hover preview for the lifetime of the calling view; its timers end with the view. */
export function useHoverPreview<T>(apply: (value: T | null) => void): HoverPreview<T> {
  const [preview] = useState(() => hoverPreview(apply));
  useEffect(() => preview.cancel, [preview]);
  return preview;
}
