import { invokeCommand } from "../../native/bridge";

type Send = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

/**
 * Writes one store file whenever its value changes, once the store's load attempt at start-up has
 * ended. At most one save of the store is in flight: a change that arrives meanwhile replaces the
 * one pending value, which is serialised and sent when the flight ends. The store commands are
 * handled in order, so the file always ends with the value of the last change, and a burst of
 * changes (a streamed reply changes its list once per piece) costs two writes instead of one per
 * change. A failed save is written to the console and the next change writes the whole value again.
 * After a failed load the file still holds what the page could not read: every save asks the native
 * side to keep that file beside the new one until one of them has succeeded.
 */
export class StoreSaver<T> {
  private enabled = false;
  private keepUnreadable = false;
  private inFlight = false;
  private pending: { value: T } | null = null;

  constructor(
    readonly command: string,
    private readonly send: Send = invokeCommand,
  ) {}

  get loaded(): boolean {
    return this.enabled;
  }

  /** Called when the load attempt has ended; `loadFailed` when it did not give the stored value. */
  enable(loadFailed = false): void {
    this.enabled = true;
    this.keepUnreadable = loadFailed;
  }

  change(value: T): void {
    if (!this.enabled) return;
    if (this.inFlight) {
      this.pending = { value };
      return;
    }
    this.fly(value);
  }

  private fly(value: T): void {
    this.inFlight = true;
    const data = JSON.stringify(value);
    this.send(this.command, this.keepUnreadable ? { data, keepUnreadable: true } : { data })
      .then(() => {
        this.keepUnreadable = false;
      })
      .catch((error: unknown) => console.error(error))
      .finally(() => {
        this.inFlight = false;
        const next = this.pending;
        this.pending = null;
        if (next) this.fly(next.value);
      });
  }
}
