// The native side calls the page's close hook when the window is asked to close, and closes the
// window once it has returned (or after a few seconds): what the hook sends goes out first.

declare global {
  interface Window {
    __tolvaneBeforeClose?: () => null;
  }
}

/** Runs `beforeClose` when the window is asked to close; the returned function takes it back. */
export function onWindowClose(beforeClose: () => void): () => void {
  const hook = () => {
    beforeClose();
    return null;
  };
  window.__tolvaneBeforeClose = hook;
  return () => {
    if (window.__tolvaneBeforeClose === hook) delete window.__tolvaneBeforeClose;
  };
}
