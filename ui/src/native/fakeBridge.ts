import type { NativeBridge, Unlisten } from "./bridge";

type Handler = (args: Record<string, unknown>) => unknown;

/** The arguments as a command reads them: bytes arrive as the list of their values, whichever way they came. */
function asNativeReadsThem(args: Record<string, unknown>): Record<string, unknown> {
  if (!Object.values(args).some((value) => value instanceof Uint8Array)) return args;
  return Object.fromEntries(
    Object.entries(args).map(([key, value]) => [key, value instanceof Uint8Array ? Array.from(value) : value]),
  );
}

/** A scriptable stand-in for the native side: commands answer from handlers, tests emit events. */
export class FakeBridge implements NativeBridge {
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  private readonly commands = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  /** Sets how a command answers: a value, a thrown text (rejection), or a promise. */
  on(cmd: string, handler: Handler): this {
    this.commands.set(cmd, handler);
    return this;
  }

  async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    args = asNativeReadsThem(args);
    this.calls.push({ cmd, args });
    const handler = this.commands.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    return (await handler(args)) as T;
  }

  async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const listener = handler as (payload: unknown) => void;
    set.add(listener);
    return () => {
      set.delete(listener);
    };
  }

  emit(event: string, payload: unknown): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener(payload);
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}
