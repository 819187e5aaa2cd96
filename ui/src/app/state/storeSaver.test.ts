import { STREAMING_SAVE_SPACING_PER_SAVE_TIME, StoreSaver } from "./storeSaver";

/** A send whose answers the test releases one by one, recording every text sent. */
function manualSend() {
  const sent: string[] = [];
  const keeps: unknown[] = [];
  const pending: { resolve: () => void; reject: (e: unknown) => void }[] = [];
  const send = (_cmd: string, args: Record<string, unknown>) => {
    sent.push(args.data as string);
    keeps.push(args.keepUnreadable);
    return new Promise<unknown>((resolve, reject) => pending.push({ resolve: () => resolve(null), reject }));
  };
  const flush = async () => {
    await Promise.resolve();
    await Promise.resolve();
    await Promise.resolve();
  };
  return { sent, keeps, pending, send, flush };
}

test("changes before the load attempt has ended are not saved", () => {
  const m = manualSend();
  const saver = new StoreSaver<number[]>("save_chats", m.send);
  saver.change([1]);
  expect(m.sent).toEqual([]);
  saver.enable();
  saver.change([2]);
  expect(m.sent).toEqual(["[2]"]);
});

test("a burst of 1,000 changes while a save is in flight ends in two saves, the last one final", async () => {
  const m = manualSend();
  const saver = new StoreSaver<{ n: number }[]>("save_chats", m.send);
  saver.enable();
  let list: { n: number }[] = [];
  for (let n = 0; n < 1000; n += 1) {
    list = [...list, { n }];
    saver.change(list);
  }
  expect(m.sent).toHaveLength(1);
  m.pending[0].resolve();
  await m.flush();
  expect(m.sent).toHaveLength(2);
  m.pending[1].resolve();
  await m.flush();
  expect(m.sent).toHaveLength(2);
  expect(m.sent[1]).toBe(JSON.stringify(list));
});

test("a failed save is logged once and the next change writes the whole value again", async () => {
  const errors: unknown[] = [];
  const spy = vi.spyOn(console, "error").mockImplementation((e) => errors.push(e));
  const m = manualSend();
  const saver = new StoreSaver<string[]>("save_chats", m.send);
  saver.enable();
  saver.change(["a"]);
  m.pending[0].reject("disk full");
  await m.flush();
  expect(errors).toEqual(["disk full"]);
  saver.change(["a", "b"]);
  expect(m.sent).toEqual(['["a"]', '["a","b"]']);
  spy.mockRestore();
});

test("a pending value is sent even when the save in flight fails", async () => {
  const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
  const m = manualSend();
  const saver = new StoreSaver<number>("save_chats", m.send);
  saver.enable();
  saver.change(1);
  saver.change(2);
  m.pending[0].reject("busy");
  await m.flush();
  expect(m.sent).toEqual(["1", "2"]);
  spy.mockRestore();
});

test("after a failed load every save asks to keep the unreadable file until one succeeds", async () => {
  const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
  const m = manualSend();
  const saver = new StoreSaver<number>("save_chats", m.send);
  saver.enable(true);
  saver.change(1);
  m.pending[0].reject("disk full");
  await m.flush();
  saver.change(2);
  m.pending[1].resolve();
  await m.flush();
  saver.change(3);
  expect(m.keeps).toEqual([true, true, undefined]);
  spy.mockRestore();
});

describe("while a generation streams", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("1,000 deltas at 100 a second are saved at most every 500 ms, and the last text is the final list", async () => {
    const sent: { at: number; data: string }[] = [];
    const saver = new StoreSaver<{ id: string; content: string }[]>("save_chats", (_cmd, args) => {
      sent.push({ at: Date.now(), data: args.data as string });
      return new Promise((resolve) => setTimeout(resolve, 40));
    });
    saver.enable();
    let list = [{ id: "old", content: "earlier" }, { id: "s", content: "" }];
    for (let n = 0; n < 1000; n += 1) {
      list = [list[0], { id: "s", content: `${list[1].content}w${n} ` }];
      saver.change(list, true);
      await vi.advanceTimersByTimeAsync(10);
    }
    saver.flush();
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent.length).toBeGreaterThan(2);
    expect(sent.length).toBeLessThanOrEqual(10_000 / 500 + 2);
    for (let i = 1; i < sent.length - 1; i += 1) expect(sent[i].at - sent[i - 1].at).toBeGreaterThanOrEqual(500);
    expect(sent.at(-1)?.data).toBe(JSON.stringify(list));
  });

  test("a change while a save is in flight waits for it, then for the spacing", async () => {
    const m = manualSend();
    const saver = new StoreSaver<number>("save_chats", m.send);
    saver.enable();
    saver.change(1, true);
    saver.change(2, true);
    m.pending[0].resolve();
    await vi.advanceTimersByTimeAsync(499);
    expect(m.sent).toEqual(["1"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(m.sent).toEqual(["1", "2"]);
  });

  test("a save that holds the main thread for long spaces the next streamed saves by a multiple of its time", async () => {
    const m = manualSend();
    // Building the text of a large store takes 100 ms of the page's time.
    const slowSerialise = (value: number) => {
      vi.advanceTimersByTime(100);
      return String(value);
    };
    const saver = new StoreSaver<number>("save_chats", m.send, slowSerialise);
    saver.enable();
    saver.change(1, true);
    m.pending[0].resolve();
    saver.change(2, true);
    const spacing = STREAMING_SAVE_SPACING_PER_SAVE_TIME * 100;
    await vi.advanceTimersByTimeAsync(spacing - 101);
    expect(m.sent).toEqual(["1"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(m.sent).toEqual(["1", "2"]);
    // A change with no generation streaming is still saved as soon as the flight has ended.
    m.pending[1].resolve();
    await m.flush();
    saver.change(3);
    expect(m.sent).toEqual(["1", "2", "3"]);
  });

  test("a user's change made during a flight goes out when it ends, though streamed text came after it", async () => {
    const m = manualSend();
    const saver = new StoreSaver<string>("save_chats", m.send, String);
    saver.enable();
    saver.change("text", true);
    saver.change("text, renamed", false);
    // The next streamed pieces replace the pending value; they carry the rename along.
    saver.change("more text, renamed", true);
    saver.change("still more text, renamed", true);
    m.pending[0].resolve();
    await m.flush();
    expect(m.sent).toEqual(["text", "still more text, renamed"]);
    // Text streamed after that save is spaced again, from the start of the save that held the rename.
    saver.change("last text, renamed", true);
    m.pending[1].resolve();
    await vi.advanceTimersByTimeAsync(499);
    expect(m.sent).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(m.sent).toEqual(["text", "still more text, renamed", "last text, renamed"]);
  });

  test("the end of the generation sends what was held back at once", async () => {
    const m = manualSend();
    const saver = new StoreSaver<number>("save_chats", m.send);
    saver.enable();
    saver.change(1, true);
    m.pending[0].resolve();
    await m.flush();
    saver.change(2, true);
    expect(m.sent).toEqual(["1"]);
    saver.flush();
    expect(m.sent).toEqual(["1", "2"]);
  });

  test("a change made with no generation streaming is saved at once", async () => {
    const m = manualSend();
    const saver = new StoreSaver<number>("save_chats", m.send);
    saver.enable();
    saver.change(1, true);
    m.pending[0].resolve();
    await m.flush();
    saver.change(2);
    expect(m.sent).toEqual(["1", "2"]);
  });

  test("a closing window sends the held-back or newer value at once, even beside a save in flight", () => {
    const m = manualSend();
    const saver = new StoreSaver<number[]>("save_chats", m.send);
    saver.enable();
    const [one, two, three] = [[1], [2], [3]];
    saver.change(one, true);
    saver.change(two, true);
    saver.sendOnClose(two);
    expect(m.sent).toEqual(["[1]", "[2]"]);
    saver.sendOnClose(two);
    expect(m.sent).toEqual(["[1]", "[2]"]);
    saver.sendOnClose(three);
    expect(m.sent).toEqual(["[1]", "[2]", "[3]"]);
  });
});
