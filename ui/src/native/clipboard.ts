// The web view's own asynchronous clipboard; the window shell grants the page no clipboard
// operation of its own.

/** Writes text to the system clipboard; rejects when the web view refuses or has no clipboard. */
export async function writeClipboardText(text: string): Promise<void> {
  if (!navigator.clipboard) throw new Error("clipboard unavailable");
  await navigator.clipboard.writeText(text);
}
