import { invokeCommand } from "../../native/bridge";

type Send = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

/** While a generation streams, a store is written at most once in this span. */
export const STREAMING_SAVE_SPACING_MS = 500;

/**
 * While a generation streams, the span between two saves is also at least this many times the time
 * the last save held the page's main thread (building its text and handing it over), so that saving
 * a large store takes at most a small share of the time the page needs to draw the answer.
 */
export const STREAMING_SAVE_SPACING_PER_SAVE_TIME = 25;

/**
 * Writes one store file whenever its value changes, once the store's load attempt at start-up has
 * ended. At most one save of the store is in flight: a change that arrives meanwhile replaces the
 * one pending value, which is serialised and sent when the flight ends. A spaced change (one made
 * while a generation streams) is sent no sooner than STREAMING_SAVE_SPACING_MS after the previous
 * save started, and later still after a save that held the page's main thread for long; `flush`
 * sends it at once (the generation has ended). A pending value that holds a change the user made
 * is never spaced: the streamed text that replaces it carries that change along, and it goes out as
 * soon as the flight ends. The store commands are handled in order, so the file always ends with the
 * value of the last change. A failed save is written to the console and the next change writes the
 * whole value again.
 * After a failed load the file still holds what the page could not read: every save asks the native
 * side to keep that file beside the new one until one of them has succeeded.
 */
export class StoreSaver<T> {
  private enabled = false;
  private keepUnreadable = false;
  private flights = 0;
  private pending: { value: T; byUser: boolean } | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lastSentAt = -Infinity;
  private spacing = STREAMING_SAVE_SPACING_MS;
  private latest: { value: T } | null = null;

  constructor(
    readonly command: string,
    private readonly send: Send = invokeCommand,
    private readonly serialise: (value: T) => string = JSON.stringify,
  ) {}

  get loaded(): boolean {
    return this.enabled;
  }

  /** Called when the load attempt has ended; `loadFailed` when it did not give the stored value. */
  enable(loadFailed = false): void {
    this.enabled = true;
    this.keepUnreadable = loadFailed;
  }

  change(value: T, spaced = false): void {
    if (!this.enabled) return;
    this.latest = { value };
    const byUser = !spaced || this.pending?.byUser === true;
    this.pending = { value, byUser };
    const due = this.lastSentAt + this.spacing;
    if (!byUser && Date.now() < due) {
      this.timer ??= setTimeout(() => {
        this.timer = null;
        this.release();
      }, due - Date.now());
      return;
    }
    this.flush();
  }

  /** Sends a value held back by the spacing now, or as soon as the save in flight has ended. */
  flush(): void {
    this.clearTimer();
    this.release();
  }

  /**
   * The window is closing with the store at `value`: a held-back value, or a newer one not handed
   * over yet, is sent at once, even beside a save in flight.
   */
  sendOnClose(value: T): void {
    if (!this.enabled) return;
    if (this.latest?.value !== value) {
      this.latest = { value };
      this.pending = { value, byUser: true };
    }
    this.clearTimer();
    const next = this.pending;
    this.pending = null;
    if (next) this.fly(next.value);
  }

  private clearTimer(): void {
    if (this.timer === null) return;
    clearTimeout(this.timer);
    this.timer = null;
  }

  private release(): void {
    if (this.flights > 0 || this.timer !== null) return;
    const next = this.pending;
    this.pending = null;
    if (next) this.fly(next.value);
  }

  private fly(value: T): void {
    this.flights += 1;
    this.lastSentAt = Date.now();
    const started = performance.now();
    const data = this.serialise(value);
    const sent = this.send(this.command, this.keepUnreadable ? { data, keepUnreadable: true } : { data });
    this.spacing = Math.max(STREAMING_SAVE_SPACING_MS, STREAMING_SAVE_SPACING_PER_SAVE_TIME * (performance.now() - started));
    sent
      .then(() => {
        this.keepUnreadable = false;
      })
      .catch((error: unknown) => console.error(error))
      .finally(() => {
        this.flights -= 1;
        this.release();
      });
  }
}
