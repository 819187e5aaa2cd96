// The only module that talks to the native side. Calls go out as {cmd, args} messages to the
// "tolvane" script message handler, whose reply is an envelope {ok, value} / {ok, error}; events
// come in as batches through window.__tolvaneBridge.deliverBatch(batchJson), called by the native
// side with everything it had queued (a JSON list of event names and payload texts in turn), and are
// handed on one by one through `deliver(name, payloadJson)`; the call's promise settles once the page
// has drawn the batch (see frameDrawn.ts).
//
// Besides the program's own commands (snake_case names, routed to the command dispatcher), the page
// calls a few operations of the window shell's facilities. Their names contain a dot, and the
// typed wrappers in dialogs.ts, paths.ts and updater.ts are the only callers. Exact call shapes:
//
//   "dialog.open"  {multiple: boolean, filters: [{name, extensions: string[]}]}
//                  -> string | string[] | null   (null when the user closes the dialog)
//   "dialog.save"  {title: string, defaultPath?: string, filters: [{name, extensions: string[]}]}
//                  -> string | null
//   "path.join"    {paths: string[]}  -> string   (joined with the system's separator)
//   "path.dirname" {path: string}     -> string   (the parent folder)
//   "updater.check" {} -> null | {version: string, date: string | null, body: string | null,
//                                  handle: number}
//   "updater.download_and_install" {handle: number, channel: string} -> null
//                  While it runs, the native side emits the event named by `channel` (an event like
//                  any other, so the page subscribes with "event.listen" before the call) with the
//                  payloads {event: "Started", data: {contentLength: number | null}},
//                  {event: "Progress", data: {chunkLength: number}} and {event: "Finished"}.
//                  The call answers when the update has been downloaded and installed.

import { frameDrawn } from "./frameDrawn";

export type Unlisten = () => void;

export interface NativeBridge {
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

interface WebKitHandlers {
  webkit?: { messageHandlers?: { tolvane?: { postMessage(message: unknown): Promise<Envelope> } } };
  __tolvaneBridge?: BridgeEntry;
}

interface BridgeEntry {
  deliver(name: string, payloadJson: string): void;
  deliverBatch(batchJson: string): Promise<void>;
}

const handlers = new Map<string, Set<(payload: unknown) => void>>();

function deliver(name: string, payloadJson: string): void {
  const listeners = handlers.get(name);
  if (!listeners || listeners.size === 0) return;
  const payload: unknown = JSON.parse(payloadJson);
  for (const listener of [...listeners]) listener(payload);
}

/**
 * One native batch, in order, each event as if it had come alone: a listener that throws loses
 * only its own event. Goes through the entry's own `deliver`, so a wrapper of it sees every event.
 * Resolves once the page has drawn what the batch changed, which is when the native side stops
 * counting the batch as the page's backlog.
 */
function deliverBatch(this: BridgeEntry, batchJson: string): Promise<void> {
  const flat = JSON.parse(batchJson) as string[];
  for (let i = 0; i + 1 < flat.length; i += 2) {
    try {
      this.deliver(flat[i], flat[i + 1]);
    } catch (error) {
      console.error(error);
    }
  }
  return frameDrawn();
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
    // The native side keeps one registration per call and delivers an event once while any is
    // left; each unlisten drops its own, so events nobody waits for stop crossing the bridge.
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
  (window as unknown as WebKitHandlers).__tolvaneBridge = { deliver, deliverBatch };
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
