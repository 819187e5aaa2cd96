import { file, filesStore, held, indexingBridge, settleQueue } from "./testFiles";

beforeEach(() => {
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

const status = (t: ReturnType<typeof filesStore>, id: string) => t.state().fileStatuses.get(id)?.status;

test("jobs run one at a time, in the order the files were queued", async () => {
  const bridge = indexingBridge();
  const reads = new Map<string, ReturnType<typeof held<string>>>();
  bridge.on("read_text_file", (args) => {
    const answer = held<string>();
    reads.set(String(args.path), answer);
    return answer.promise;
  });
  const files = [file("/d/a.txt", 10), file("/d/b.txt", 11), file("/d/c.txt", 12)];
  const t = filesStore(bridge, files);
  for (const f of files) t.state().enqueueIndexing(f);
  await settleQueue();
  expect([...reads.keys()]).toEqual(["/d/a.txt"]);
  expect(t.state().fileStatuses.get("12")?.indexingStage).toBe("Queued for indexing…");
  reads.get("/d/a.txt")!.release("A");
  await settleQueue();
  expect([...reads.keys()]).toEqual(["/d/a.txt", "/d/b.txt"]);
  reads.get("/d/b.txt")!.release("B");
  await settleQueue();
  reads.get("/d/c.txt")!.release("C");
  await settleQueue();
  expect(files.map((f) => status(t, f.id))).toEqual(["ready", "ready", "ready"]);
});

test.each(["active", "queued"])("a second copy of a path joins its %s job and shares its statuses", async (word) => {
  const bridge = indexingBridge();
  const first = held<string>();
  bridge.on("read_text_file", (args) => (args.path === "/d/a.txt" ? first.promise : "other"));
  const copies = [file("/d/a.txt", 1), file("/d/a.txt", 2)];
  const t = filesStore(bridge, copies);
  if (word === "queued") t.state().enqueueIndexing(file("/d/z.txt", 9));
  t.state().enqueueIndexing(copies[0]);
  t.state().enqueueIndexing(copies[1]);
  expect(console.debug).toHaveBeenCalledWith(`[Tolvane cache] indexing already ${word} for "a.txt" — joined duplicate`);
  await settleQueue();
  expect(t.state().fileStatuses.get("2")).toEqual(t.state().fileStatuses.get("1"));
  first.release("shared text");
  await settleQueue();
  expect(bridge.callsOf("read_text_file").filter((args) => args.path === "/d/a.txt")).toHaveLength(1);
  expect([status(t, "1"), status(t, "2")]).toEqual(["ready", "ready"]);
});

test("removing the only file of the running job cancels it; a new attachment of the path waits for the clear", async () => {
  const bridge = indexingBridge();
  const ocr = held<string>();
  bridge.on("extract_pdf_text", () => ({ text: "", page_count: 2 })).on("ocr_pdf_pages", () => ocr.promise);
  const order: string[] = [];
  bridge.on("cancel_indexing_path", () => void order.push("cancel"));
  bridge.on("clear_indexing_cancel", () => void order.push("clear"));
  const scan = file("/d/scan.pdf", 1);
  const t = filesStore(bridge, [scan]);
  t.state().enqueueIndexing(scan);
  await settleQueue();
  expect(t.state().fileStatuses.get("1")?.indexingStage).toBe("Extracting text…");

  t.state().removeAttachedFile("1");
  expect(bridge.callsOf("cancel_indexing_path")).toEqual([{ path: "/d/scan.pdf" }]);
  expect(t.state().fileStatuses.has("1")).toBe(false);
  expect(t.state().workspaceChats[0].files).toEqual([]);
  // Removing it again is a no-op: the file is gone.
  t.state().removeAttachedFile("1");
  expect(bridge.callsOf("cancel_indexing_path")).toHaveLength(1);

  const again = file("/d/scan.pdf", 2);
  bridge.on("ocr_pdf_pages", () => {
    order.push("second ocr");
    return "text\f";
  });
  t.state().enqueueIndexing(again);
  await settleQueue();
  expect(order).toEqual(["cancel"]);
  ocr.fail("indexing_cancelled");
  await settleQueue();
  expect(order).toEqual(["cancel", "clear", "second ocr"]);
  // The cancelled job wrote nothing more; the new one ran to its end.
  expect(t.state().fileStatuses.has("1")).toBe(false);
  expect(status(t, "2")).toBe("ready");
  expect(bridge.callsOf("store_doc_chunks")).toHaveLength(1);
});

test("removing one of two copies lets the job go on; removing a queued file drops its job", async () => {
  const bridge = indexingBridge();
  const read = held<string>();
  bridge.on("read_text_file", (args) => (args.path === "/d/a.txt" ? read.promise : "b"));
  const files = [file("/d/a.txt", 1), file("/d/a.txt", 2), file("/d/b.txt", 3)];
  const t = filesStore(bridge, files);
  for (const f of files) t.state().enqueueIndexing(f);
  await settleQueue();
  t.state().removeAttachedFile("1");
  t.state().removeAttachedFile("3");
  expect(console.debug).toHaveBeenCalledWith('[Tolvane cache] dropped queued indexing for "b.txt" — no subscribers remain');
  read.release("a");
  await settleQueue();
  expect(bridge.callsOf("cancel_indexing_path")).toEqual([]);
  expect(status(t, "2")).toBe("ready");
  expect(bridge.callsOf("read_text_file").map((args) => args.path)).toEqual(["/d/a.txt"]);
  expect(t.state().workspaceChats[0].files).toEqual([files[1]]);
});

test("removing a file that finished indexing changes only the session and the statuses", async () => {
  const bridge = indexingBridge();
  const done = file("/d/a.txt", 1);
  const t = filesStore(bridge, [done]);
  t.state().enqueueIndexing(done);
  await settleQueue();
  const calls = bridge.calls.length;
  t.state().removeAttachedFile("1");
  expect(bridge.calls.length).toBe(calls);
  expect(t.state().fileStatuses.size).toBe(0);
  expect(t.state().fullTextByPath.current.get("/d/a.txt")).toBe("The invoice is due in March.");
});

test("a failed cancel is only logged, and the queue still moves on", async () => {
  const bridge = indexingBridge();
  const read = held<string>();
  bridge
    .on("read_text_file", (args) => (args.path === "/d/a.txt" ? read.promise : "b"))
    .on("cancel_indexing_path", () => {
      throw "no such path";
    })
    .on("clear_indexing_cancel", () => {
      throw "no such path";
    });
  const files = [file("/d/a.txt", 1), file("/d/b.txt", 2)];
  const t = filesStore(bridge, files);
  for (const f of files) t.state().enqueueIndexing(f);
  await settleQueue();
  t.state().removeAttachedFile("1");
  read.release("a");
  await settleQueue();
  expect(console.debug).toHaveBeenCalledWith('[Tolvane cache] failed to signal indexing cancel for "a.txt":', "no such path");
  expect(console.debug).toHaveBeenCalledWith('[Tolvane cache] failed to clear indexing cancel for "a.txt":', "no such path");
  expect(status(t, "2")).toBe("ready");
});

// A back-end call that never answers (a pipe opened for reading, an embedding server that is silent)
// must not hold the queue once its file is removed; its answer, whenever it comes, changes nothing.
test.each(["read_text_file", "embed_chunks"])(
  "removing a file whose %s does not answer starts the next job at once; the late answer changes nothing",
  async (command) => {
    const bridge = indexingBridge();
    const hung = held<unknown>();
    const order: string[] = [];
    const answer = (normal: unknown) => (args: Record<string, unknown>) => {
      if (args.path !== "/d/hung.txt" || order.length > 0) return normal;
      order.push(`${command} of the hung file`);
      return hung.promise;
    };
    bridge.on(command, answer(command === "embed_chunks" ? 1 : "fresh text"));
    bridge.on("cancel_indexing_path", () => void order.push("cancel"));
    bridge.on("clear_indexing_cancel", () => void order.push("clear"));
    const files = [file("/d/hung.txt", 1), file("/d/next.txt", 2)];
    const t = filesStore(bridge, files);
    for (const f of files) t.state().enqueueIndexing(f);
    await settleQueue();
    expect(status(t, "2")).toBe("indexing");

    t.state().removeAttachedFile("1");
    await settleQueue();
    expect(status(t, "2")).toBe("ready");
    // The same path attached again waits until the removed job has ended and its cancel is cleared.
    const again = file("/d/hung.txt", 3);
    t.state().enqueueIndexing(again);
    await settleQueue();
    expect(t.state().fileStatus("3")?.indexingStage).toBe("Queued for indexing…");
    expect(order).toEqual([`${command} of the hung file`, "cancel"]);

    const stored = bridge.callsOf("store_doc_chunks").length;
    hung.release(command === "embed_chunks" ? 5 : "late text");
    await settleQueue();
    expect(order).toEqual([`${command} of the hung file`, "cancel", "clear"]);
    expect(t.state().fileStatuses.has("1")).toBe(false);
    // Only the new job's reading is stored and kept.
    expect(bridge.callsOf("store_doc_chunks").slice(stored).map((args) => [args.path, args.fullText])).toEqual([
      ["/d/hung.txt", command === "embed_chunks" ? "The invoice is due in March." : "fresh text"],
    ]);
    expect(t.state().fullTextByPath.current.get("/d/hung.txt")).not.toBe("late text");
    expect(status(t, "3")).toBe("ready");
    expect(t.state().activeJob.current).toBeNull();
  },
);
