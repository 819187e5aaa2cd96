// The native side calls the page's close hook when the window is asked to close, and closes the
// window once it has returned (or once the page has shown no progress for several seconds): what
// the hook sends goes out first. Calls sent as request bodies (store saves) may reach the native
// side after the hook's answer, so while any is unanswered the hook returns a promise that settles
// when all are, which the native side awaits: they are then on disk before the window goes.

import { bodyCallsSettled } from "./bridge";

declare global {
  interface Window {
    __tolvaneBeforeClose?: () => Promise<null> | null;
  }
}

/** Runs `beforeClose` when the window is asked to close; the returned function takes it back. */
export function onWindowClose(beforeClose: () => void): () => void {
  const hook = () => {
    beforeClose();
    return bodyCallsSettled()?.then(() => null) ?? null;
  };
  window.__tolvaneBeforeClose = hook;
  return () => {
    if (window.__tolvaneBeforeClose === hook) delete window.__tolvaneBeforeClose;
  };
}
