// Parses a large JSON answer (a document's stored chunks can be a hundred megabytes when its text is
// NUL characters, each written as six) on a worker thread, so the window keeps drawing meanwhile.
// The answer's bytes are handed to the worker without a copy and decoded there; only the finished
// value is copied back to the page's thread. Small answers, and pages without workers, are decoded
// and parsed in place.

/** Below this many bytes a parse takes a few milliseconds: not worth a thread. */
const OFF_THREAD_FROM = 1 << 20;

const PARSER_SOURCE = "onmessage = (event) => postMessage(JSON.parse(new TextDecoder().decode(event.data)));";

export function parseJson(bytes: ArrayBuffer): Promise<unknown> {
  if (bytes.byteLength < OFF_THREAD_FROM || typeof Worker === "undefined") {
    return Promise.resolve(JSON.parse(new TextDecoder().decode(bytes)));
  }
  const source = URL.createObjectURL(new Blob([PARSER_SOURCE], { type: "text/javascript" }));
  const worker = new Worker(source);
  const done = () => {
    worker.terminate();
    URL.revokeObjectURL(source);
  };
  return new Promise<unknown>((resolve, reject) => {
    worker.onmessage = (event: MessageEvent) => {
      done();
      resolve(event.data);
    };
    worker.onerror = (event: ErrorEvent) => {
      done();
      reject(new SyntaxError(event.message));
    };
    worker.postMessage(bytes, [bytes]);
  });
}
