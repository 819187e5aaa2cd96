// When the page has drawn what it has taken in so far. The native side counts a batch of events as
// the page's backlog until then, so a stream goes no faster than the page applies, lays out and draws
// it: work that a frame does for a batch (the streamed text put into the answer, the layout of the
// longer answer) counts as much as running the batch.

/** How long the page waits for a frame before it counts as drawn anyway: a hidden window draws none. */
export const FRAME_DRAWN_WAIT_LIMIT_MS = 250;

let pending: Promise<void> | null = null;

/**
 * Resolves once the frame after this call has been drawn (in the task after its animation-frame
 * callbacks, which is after its layout and paint), or after FRAME_DRAWN_WAIT_LIMIT_MS without a
 * frame. Callers before the same frame share one promise.
 */
export function frameDrawn(): Promise<void> {
  if (pending) return pending;
  let resolve: () => void = () => undefined;
  const drawn = new Promise<void>((done) => (resolve = done));
  pending = drawn;
  // What arrives once the frame has begun is only drawn by a later one.
  const stopSharing = () => {
    if (pending === drawn) pending = null;
  };
  let limit: ReturnType<typeof setTimeout> | null = null;
  const settle = () => {
    if (limit === null) return;
    clearTimeout(limit);
    limit = null;
    resolve();
  };
  limit = setTimeout(() => {
    stopSharing();
    settle();
  }, FRAME_DRAWN_WAIT_LIMIT_MS);
  requestAnimationFrame(() => {
    stopSharing();
    setTimeout(settle, 0);
  });
  return drawn;
}
