import { webkitBridge } from "./bridge";

interface Posted {
  cmd: string;
  args: Record<string, unknown>;
}

type Deliver = (name: string, payloadJson: string) => void;

test("each unlisten drops its own native registration and its handler", async () => {
  const posted: Posted[] = [];
  let nextId = 7;
  const win = window as unknown as {
    webkit?: unknown;
    __tolvaneBridge: { deliver: Deliver };
  };
  win.webkit = {
    messageHandlers: {
      tolvane: {
        postMessage: async (message: Posted) => {
          posted.push(message);
          return { ok: true, value: message.cmd === "event.listen" ? nextId++ : null };
        },
      },
    },
  };
  try {
    const seen: unknown[] = [];
    const stop = await webkitBridge.listen("embed-progress", (p) => seen.push(p));
    win.__tolvaneBridge.deliver("embed-progress", '{"done":1}');
    stop();
    win.__tolvaneBridge.deliver("embed-progress", '{"done":2}');
    expect(seen).toEqual([{ done: 1 }]);
    expect(posted).toEqual([
      { cmd: "event.listen", args: { event: "embed-progress" } },
      { cmd: "event.unlisten", args: { event: "embed-progress", eventId: 7 } },
    ]);
  } finally {
    delete win.webkit;
  }
});
