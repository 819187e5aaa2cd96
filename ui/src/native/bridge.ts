// The only module that talks to the native side. Calls go out as {cmd, args} messages to the
// "tolvane" script message handler, whose reply is an envelope {ok, value} / {ok, error}; events
// come in through window.__tolvaneBridge.deliver(name, payloadJson), called by the native side.

export type Unlisten = () => void;

export interface NativeBridge {
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

interface WebKitHandlers {
  webkit?: { messageHandlers?: { tolvane?: { postMessage(message: unknown): Promise<Envelope> } } };
  __tolvaneBridge?: { deliver(name: string, payloadJson: string): void };
}

const handlers = new Map<string, Set<(payload: unknown) => void>>();

function deliver(name: string, payloadJson: string): void {
  const listeners = handlers.get(name);
  if (!listeners || listeners.size === 0) return;
  const payload: unknown = JSON.parse(payloadJson);
  for (const listener of [...listeners]) listener(payload);
}

async function post<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  const channel = (window as unknown as WebKitHandlers).webkit?.messageHandlers?.tolvane;
  if (!channel) throw "native bridge unavailable";
  const envelope = await channel.postMessage({ cmd, args });
  if (envelope.ok) return envelope.value as T;
  throw envelope.error;
}

export const webkitBridge: NativeBridge = {
  invoke: (cmd, args = {}) => post(cmd, args),
  async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
    // The native side sends only the events that have a registered listener.
    const eventId = await post<number>("event.listen", { event });
    let set = handlers.get(event);
    if (!set) handlers.set(event, (set = new Set()));
    const listener = handler as (payload: unknown) => void;
    set.add(listener);
    let listening = true;
    return () => {
      if (!listening) return;
      listening = false;
      set.delete(listener);
      if (set.size === 0 && handlers.get(event) === set) handlers.delete(event);
      post<null>("event.unlisten", { event, eventId }).catch(() => undefined);
    };
  },
};

if (typeof window !== "undefined") {
  (window as unknown as WebKitHandlers).__tolvaneBridge = { deliver };
}

let active: NativeBridge = webkitBridge;

/** Replaces the bridge (tests install the fake bridge). */
export function setBridge(bridge: NativeBridge): void {
  active = bridge;
}

export function invokeCommand<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return active.invoke<T>(cmd, args);
}

export function listenEvent<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return active.listen<T>(event, handler);
}
