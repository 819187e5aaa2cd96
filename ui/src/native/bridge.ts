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
//
// A command whose one large argument is a whole store's text or an exported file's bytes does not go
// as a script message: the native side would first turn megabytes into a script value on the
// window's thread. Its argument goes as the body of a POST to the page's own scheme instead,
// "/__call/<cmd>?<the other arguments as percent-encoded JSON>" with its length (UTF-16 units of a
// text, bytes of bytes) in the header "Tolvane-Body-Length", which the native side reads as bytes off
// that thread; the answer is the same envelope, as the response's JSON. A command with two large
// texts (a document's text and its chunk list) sends both in the body, one after the other, with the
// length of the first in "Tolvane-Body-Split". A command that may answer megabytes (a whole file's
// text, a document's stored chunks) goes the same way with an empty body, so that its answer is not
// built as a script value on the window's thread either; a text answer then comes as the response's
// own text, marked by the header "Tolvane-Answer: text", instead of inside the envelope.

import { frameDrawn } from "./frameDrawn";
import { parseJson } from "./jsonOffThread";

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

/**
 * The argument that travels as the request body, per command: text for a store, bytes for a file,
 * two texts one after the other for a document, nothing for a command that only answers megabytes.
 */
type BodyArgument = { key: string; kind: "text" | "bytes"; after?: string } | { kind: "none" };
const BODY_ARGUMENTS: Record<string, BodyArgument> = {
  save_chats: { key: "data", kind: "text" },
  save_workspace_chats: { key: "data", kind: "text" },
  save_documents: { key: "data", kind: "text" },
  save_ai_edit_presets: { key: "data", kind: "text" },
  write_binary_file: { key: "data", kind: "bytes" },
  store_doc_chunks: { key: "fullText", kind: "text", after: "chunksJson" },
  read_text_file: { kind: "none" },
  lookup_doc_chunks: { kind: "none" },
  get_doc_chunk_rows: { kind: "none" },
};

const BODY_CALL_PATH = "/__call/";
/** The body's length as the page measures it, so that the native side refuses a body cut short. */
const BODY_LENGTH_HEADER = "Tolvane-Body-Length";
/** The length of the first of two texts in one body. */
const BODY_SPLIT_HEADER = "Tolvane-Body-Split";
/** Marks an answer that is a text, sent as the response's own text. */
const ANSWER_KIND_HEADER = "Tolvane-Answer";

const bodyCallsInFlight = new Set<Promise<unknown>>();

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

/** The request's body and headers, and the arguments left for its address. */
function requestBody(argument: BodyArgument, args: Record<string, unknown>) {
  if (argument.kind === "none") return { rest: args, body: "", headers: { [BODY_LENGTH_HEADER]: "0" } };
  const { [argument.key]: first, ...others } = args;
  if (argument.after === undefined) {
    const value = first as string | Uint8Array<ArrayBuffer>;
    return { rest: others, body: value, headers: { [BODY_LENGTH_HEADER]: String(value.length) } };
  }
  const { [argument.after]: second, ...rest } = others;
  const [head, tail] = [first as string, second as string];
  const headers = { [BODY_LENGTH_HEADER]: String(head.length + tail.length), [BODY_SPLIT_HEADER]: String(head.length) };
  return { rest, body: head + tail, headers };
}

/**
 * A text answer's bytes as the command read them. `response.text()`, like a default decoder, drops a
 * leading byte order mark, which is part of a file's text.
 */
function decodeText(bytes: ArrayBuffer): string {
  return new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);
}

async function postBody<T>(cmd: string, argument: BodyArgument, args: Record<string, unknown>): Promise<T> {
  const { rest, body, headers } = requestBody(argument, args);
  const query = Object.keys(rest).length > 0 ? `?${encodeURIComponent(JSON.stringify(rest))}` : "";
  const response = await fetch(`${BODY_CALL_PATH}${cmd}${query}`, { method: "POST", headers, body });
  if (response.headers.get(ANSWER_KIND_HEADER) === "text") return decodeText(await response.arrayBuffer()) as T;
  const envelope = (await parseJson(await response.arrayBuffer())) as Envelope;
  if (envelope.ok) return envelope.value as T;
  throw envelope.error;
}

/** Whether the call's large arguments are what the body carries; any other value goes the usual way. */
function fitsBody(argument: BodyArgument, args: Record<string, unknown>): boolean {
  if (argument.kind === "none") return true;
  if (argument.kind === "bytes") return args[argument.key] instanceof Uint8Array;
  const isText = (key: string | undefined) => key === undefined || typeof args[key] === "string";
  return isText(argument.key) && isText(argument.after);
}

function track<T>(call: Promise<T>): Promise<T> {
  bodyCallsInFlight.add(call);
  const settled = () => bodyCallsInFlight.delete(call);
  call.then(settled, settled);
  return call;
}

function invoke<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  const body = Object.hasOwn(BODY_ARGUMENTS, cmd) ? BODY_ARGUMENTS[cmd] : undefined;
  // Any other value of the argument goes the usual way, where the native side names what is wrong.
  // Only calls that carry something are waited for at close; a read has nothing to lose.
  if (!body || !fitsBody(body, args)) return post(cmd, args);
  const call = postBody<T>(cmd, body, args);
  return body.kind === "none" ? call : track(call);
}

/** Settles once every call sent as a request body so far has been answered; null when none is left. */
export function bodyCallsSettled(): Promise<void> | null {
  if (bodyCallsInFlight.size === 0) return null;
  return Promise.allSettled([...bodyCallsInFlight]).then(() => undefined);
}

export const webkitBridge: NativeBridge = {
  invoke: (cmd, args = {}) => invoke(cmd, args),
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
