import { StoreSaver } from "./storeSaver";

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
