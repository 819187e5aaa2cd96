import { file, filesStore, held, indexingBridge, settleQueue } from "../files/testFiles";
import type { AttachedFile } from "../files/types";
import type { FakeBridge } from "../native/fakeBridge";
import type { ChunkExcerpt } from "./types";

beforeEach(() => {
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

const excerpt = (text: string, max: number): ChunkExcerpt => ({
  text,
  page_start: 1,
  page_end: 2,
  section_title: null,
  chunk_count: 1,
  has_neighbor: false,
  debug_max_hybrid: max,
  debug_min_hybrid: 0,
});

/** Sends `text` in the workspace session and lets the retrieval step and the send run. */
function setup(files: AttachedFile[], bridge: FakeBridge = indexingBridge()) {
  const t = filesStore(bridge, files);
  const ask = async (text: string) => {
    t.state().setComposerText(text);
    const sent = t.state().sendMessage();
    await settleQueue();
    return sent;
  };
  const lastRequest = () => {
    const calls = bridge.callsOf("ollama_chat_stream");
    return calls[calls.length - 1].messages as { role: string; content: string }[];
  };
  const userContent = () => lastRequest()[lastRequest().length - 1].content;
  return { ...t, bridge, ask, lastRequest, userContent };
}

test("excerpts of an indexed file replace the question, best first; the stored message stays typed", async () => {
  const bridge = indexingBridge().on("hybrid_select_chunks", () => [excerpt("early", 1.2), excerpt("late", 4.5)]);
  const t = setup([file("/d/a.txt")], bridge);
  t.state().fullTextByPath.current.set("/d/a.txt", "text at hand");
  await t.ask("  When is the invoice due?  ");
  expect(bridge.callsOf("hybrid_select_chunks")).toEqual([{ path: "/d/a.txt", query: "When is the invoice due?", topN: 6 }]);
  // A text already at hand is neither looked up nor read again.
  expect(bridge.callsOf("lookup_doc_chunks")).toEqual([]);
  expect(t.userContent()).toContain("\n\nFile: a.txt\nContent:\nlate\n---\nearly\n\n[User request]\nWhen is the invoice due?");
  expect(t.lastRequest().map((m) => m.role)).toEqual(["system", "user"]);
  expect(t.state().workspaceChats[0].messages[0]).toEqual({ role: "user", content: "When is the invoice due?" });
  expect(console.debug).toHaveBeenCalledWith("[Tolvane hybrid] packed order: pg1-2 hyb=4.50 → pg1-2 hyb=1.20");
});

test("the session is marked searching, and translating while its question is translated", async () => {
  const bridge = indexingBridge();
  const translation = held<string>();
  const search = held<ChunkExcerpt[]>();
  bridge.on("translate_query_to_english", () => translation.promise).on("hybrid_select_chunks", () => search.promise);
  const t = setup([file("/d/a.txt")], bridge);
  t.state().fullTextByPath.current.set("/d/a.txt", "text");
  t.state().toggleTranslate("W");
  const sent = t.ask("Wann ist die Rechnung fällig?");
  await settleQueue();
  expect([t.state().searchingSessionId, t.state().translatingSessionId]).toEqual(["W", "W"]);
  expect(t.state().isSessionBusy("W")).toBe(true);
  translation.release("  When is the\n invoice due? ");
  await settleQueue();
  expect(bridge.callsOf("hybrid_select_chunks")[0].query).toBe("When is the invoice due?");
  expect(t.state().translationCaptions.get("W:0")).toEqual({ translated: "When is the invoice due?" });
  search.release([excerpt("due in March", 2)]);
  await sent;
  await settleQueue();
  expect([t.state().searchingSessionId, t.state().translatingSessionId]).toEqual([null, null]);
  expect(t.userContent()).toContain("[Answer language]\nDetermine the answer language");
  expect(t.lastRequest().map((m) => m.role)).toEqual(["system", "system", "user"]);
});

test.each([
  ["rejected", () => Promise.reject("HTTP 500 Internal Server Error")],
  ["unusable", () => "Sure, here is the translation"],
])("a %s translation leaves the typed text as the query, with a failed caption and both system messages", async (_, answer) => {
  const bridge = indexingBridge().on("translate_query_to_english", answer);
  const t = setup([file("/d/a.txt")], bridge);
  t.state().toggleTranslate("W");
  await t.ask("Wann?");
  expect(t.state().translationCaptions.get("W:0")).toEqual({ failed: true });
  expect(t.lastRequest().map((m) => m.role)).toEqual(["system", "system", "user"]);
  expect(t.userContent()).toContain("[User request]\nWann?");
});

test("a restored file is restored from the index at question time and marked ready", async () => {
  const bridge = indexingBridge()
    .on("lookup_doc_chunks", () => ({ full_text: "stored", chunks_json: '["stored"]', chunk_count: 4 }))
    .on("get_doc_chunk_rows", () => [{ chunk_text: "stored", page_start: 1, page_end: 1, section_title: "Terms" }])
    .on("hybrid_select_chunks", () => [excerpt("stored excerpt", 1)]);
  const restored = file("/d/a.txt", 7);
  const t = setup([restored], bridge);
  await t.ask("terms?");
  expect(bridge.callsOf("lookup_doc_chunks")).toEqual([{ path: "/d/a.txt", fileSize: 10, modifiedMs: 5 }]);
  expect(t.state().fileStatuses.get("7")).toEqual({ status: "ready", chunkCount: 4 });
  expect(t.state().chunkRowsByPath.current.get("/d/a.txt")).toHaveLength(1);
  expect(bridge.callsOf("read_text_file")).toEqual([]);
  expect(t.userContent()).toContain("Content:\nstored excerpt\n");
});

test("a file that changed since it was indexed draws on its fresh text, never on the old version's chunks", async () => {
  const fresh = Array.from({ length: 9 }, (_, i) => `part ${i} ${i === 7 ? "penalty clause" : "filler"}`.padEnd(850, ".")).join("");
  const bridge = indexingBridge()
    .on("read_text_file", () => fresh)
    .on("hybrid_select_chunks", () => [excerpt("OLD VERSION", 9)]);
  const t = setup([file("/d/a.txt")], bridge);
  await t.ask("penalty?");
  await t.ask("penalty again?");
  expect(bridge.callsOf("hybrid_select_chunks")).toEqual([]);
  expect(bridge.callsOf("read_text_file")).toHaveLength(1);
  expect(t.userContent()).not.toContain("OLD VERSION");
  expect(t.userContent()).toContain("penalty clause");
  expect(t.state().fileStatuses.has("1")).toBe(false);
});

test("a file never indexed gets the lexical choice of its text when hybrid selection gives nothing", async () => {
  const t = setup([file("/d/a.txt")]);
  t.state().fullTextByPath.current.set("/d/a.txt", "short text");
  await t.ask("anything?");
  expect(t.userContent()).toContain("File: a.txt\nContent:\nshort text\n\n[User request]\nanything?");
});

test("a PDF without text is marked no_text and the question goes as typed, without the answer-language block", async () => {
  const bridge = indexingBridge()
    .on("extract_pdf_text", () => ({ text: "", page_count: 1 }))
    .on("ocr_pdf_pages", () => "\f")
    .on("translate_query_to_english", () => "What?");
  const t = setup([file("/d/scan.pdf", 3)], bridge);
  t.state().toggleTranslate("W");
  await t.ask("Was?");
  expect(t.state().fileStatuses.get("3")).toEqual({ status: "no_text", chunkCount: 0 });
  expect(t.userContent()).toBe("Was?");
  expect(t.lastRequest().map((m) => m.role)).toEqual(["system", "system", "user"]);
});

test("the budget: a long second file is cut, a third file is not read at all, a failing file gives no block", async () => {
  const files = [file("/d/gone.txt", 0), file("/d/a.txt", 1), file("/d/b.txt", 2), file("/d/c.txt", 3)];
  const bridge = indexingBridge()
    .on("get_file_meta", (args) => {
      if (args.path === "/d/gone.txt") throw "No such file or directory (os error 2)";
      return { size_bytes: 1, modified_ms: 1 };
    })
    .on("read_text_file", () => {
      throw "No such file or directory (os error 2)";
    })
    .on("lookup_doc_chunks", () => ({ full_text: "text", chunks_json: '["text"]', chunk_count: 1 }))
    .on("hybrid_select_chunks", (args) => [excerpt((args.path === "/d/a.txt" ? "a" : "b").repeat(args.path === "/d/a.txt" ? 8000 : 7000), 1)]);
  const t = setup(files, bridge);
  await t.ask("all?");
  const content = t.userContent();
  expect(content).not.toContain("gone.txt");
  expect(content).toContain(`File: b.txt\nContent:\n${"b".repeat(4000)}\n[truncated]\n\n[User request]`);
  expect(bridge.callsOf("get_file_meta").map((args) => args.path)).toEqual(["/d/gone.txt", "/d/a.txt", "/d/b.txt"]);
});
