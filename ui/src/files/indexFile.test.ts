import type { FakeBridge } from "../native/fakeBridge";
import { file, filesStore, indexingBridge, settleQueue } from "./testFiles";

const QUEUED = "indexing: Queued for indexing…";

const cached = (fullText: string, chunks: string[]) => ({
  full_text: fullText,
  chunks_json: JSON.stringify(chunks),
  chunk_count: chunks.length,
});

function pdfProgress(bridge: FakeBridge, pages: number, ocr: boolean) {
  bridge.on("extract_pdf_text", (args) => {
    for (let done = 1; done <= pages; done += 1)
      bridge.emit("pdf-extract-progress", { path: args.path, done, total: pages });
    // Another file's progress is not this file's.
    bridge.emit("pdf-extract-progress", { path: "/other.pdf", done: 9, total: 9 });
    return { text: ocr ? "\f \f" : "Native", page_count: pages };
  });
  bridge.on("ocr_pdf_pages", (args) => {
    for (let done = 1; done <= pages; done += 1) bridge.emit("ocr-progress", { path: args.path, done, total: pages });
    return "Page one\fPage two\fPage three\f";
  });
}

const pipelineCases: {
  name: string;
  path: string;
  script?: (bridge: FakeBridge) => void;
  statuses: string[];
  check?: (bridge: FakeBridge, state: ReturnType<ReturnType<typeof filesStore>["state"]>) => void;
}[] = [
  {
    name: "a new text file is read, cut, stored and embedded",
    path: "/d/notes.txt",
    statuses: [QUEUED, "checking_model", "indexing", "indexing: Reading file…", "indexing: Building chunks…", "indexing: Saving index…", "embedding", "ready 1"],
    check: (bridge, state) => {
      expect(bridge.callsOf("store_doc_chunks")).toEqual([
        {
          path: "/d/notes.txt",
          fileSize: 10,
          modifiedMs: 5,
          fullText: "The invoice is due in March.",
          chunksJson: '["The invoice is due in March."]',
          chunkCount: 1,
        },
      ]);
      expect(state.pageOnlyTextPaths.current.has("/d/notes.txt")).toBe(false);
    },
  },
  {
    name: "a cached file with all its embeddings is ready with its stored count",
    path: "/d/notes.md",
    script: (bridge) => {
      bridge.on("lookup_doc_chunks", () => cached("a b", ["a", "b", "c"])).on("embed_chunks", () => 0);
      bridge.on("get_doc_chunk_rows", () => [{ chunk_text: "a", page_start: 1, page_end: 1, section_title: "Intro" }]);
    },
    statuses: [QUEUED, "checking_model", "indexing", "embedding", "ready 3"],
    check: (bridge, state) => {
      expect(bridge.callsOf("read_text_file")).toEqual([]);
      expect(state.fullTextByPath.current.get("/d/notes.md")).toBe("a b");
      expect(state.chunkRowsByPath.current.get("/d/notes.md")).toHaveLength(1);
    },
  },
  {
    name: "embedding progress is shown per path",
    path: "/d/notes.md",
    script: (bridge) =>
      bridge.on("embed_chunks", (args) => {
        bridge.emit("embed-progress", { path: args.path, done: 32, total: 100 });
        bridge.emit("embed-progress", { path: "/elsewhere", done: 1, total: 2 });
        return 100;
      }),
    statuses: [QUEUED, "checking_model", "indexing", "indexing: Reading file…", "indexing: Building chunks…", "indexing: Saving index…", "embedding", "embedding: 32/100", "ready 1"],
  },
  {
    name: "a cached document whose stored text is blank is no_text and not read again",
    path: "/d/blank.txt",
    script: (bridge) => bridge.on("lookup_doc_chunks", () => cached(" \n", ["x"])),
    statuses: [QUEUED, "checking_model", "indexing", "no_text"],
    check: (bridge) => expect(bridge.callsOf("read_text_file")).toEqual([]),
  },
  {
    name: "a missing model is installed first",
    path: "/d/notes.txt",
    script: (bridge) => bridge.on("check_embedding_model", () => false),
    statuses: [QUEUED, "checking_model", "installing_model", "indexing", "indexing: Reading file…", "indexing: Building chunks…", "indexing: Saving index…", "embedding", "ready 1"],
  },
  {
    name: "a model server that is down makes the file unavailable",
    path: "/d/notes.txt",
    script: (bridge) =>
      bridge.on("check_embedding_model", () => {
        throw "error sending request";
      }),
    statuses: [QUEUED, "checking_model", "unavailable"],
    check: (bridge) => expect(bridge.callsOf("get_file_meta")).toEqual([]),
  },
  {
    name: "a store that fails leaves the text in the page only, without embeddings",
    path: "/d/notes.txt",
    script: (bridge) =>
      bridge.on("store_doc_chunks", () => {
        throw "database is locked";
      }),
    statuses: [QUEUED, "checking_model", "indexing", "indexing: Reading file…", "indexing: Building chunks…", "indexing: Saving index…", "ready 1"],
    check: (bridge, state) => {
      expect(bridge.callsOf("embed_chunks")).toEqual([]);
      expect(bridge.callsOf("read_text_file")).toHaveLength(2);
      expect(state.fullTextByPath.current.get("/d/notes.txt")).toBe("The invoice is due in March.");
      expect(state.pageOnlyTextPaths.current.has("/d/notes.txt")).toBe(true);
    },
  },
  {
    name: "a file that cannot be read is tried twice and fails",
    path: "/d/utf16.md",
    script: (bridge) =>
      bridge.on("read_text_file", () => {
        throw "stream did not contain valid UTF-8";
      }),
    statuses: [QUEUED, "checking_model", "indexing", "indexing: Reading file…", "failed"],
    check: (bridge) => expect(bridge.callsOf("read_text_file")).toHaveLength(2),
  },
  {
    name: "a file the back end refuses fails with the reason it gave",
    path: "/d/pipe.txt",
    script: (bridge) =>
      bridge.on("read_text_file", () => {
        throw "Not a regular file (a named pipe)";
      }),
    statuses: [QUEUED, "checking_model", "indexing", "indexing: Reading file…", "failed"],
    check: (_, state) =>
      expect(state.fileStatus("1")).toEqual({
        status: "failed",
        chunkCount: 0,
        failure: "Not a regular file (a named pipe)",
      }),
  },
  {
    name: "an embedding failure still leaves the file ready",
    path: "/d/notes.txt",
    script: (bridge) =>
      bridge.on("embed_chunks", () => {
        throw "Embed request failed: HTTP 500";
      }),
    statuses: [QUEUED, "checking_model", "indexing", "indexing: Reading file…", "indexing: Building chunks…", "indexing: Saving index…", "embedding", "ready 1"],
  },
  {
    name: "a scanned PDF shows the extracted pages, then the OCR'd pages",
    path: "/d/SCAN.PDF",
    script: (bridge) => pdfProgress(bridge, 3, true),
    statuses: [
      QUEUED, "checking_model", "indexing", "indexing: Extracting text…",
      "indexing: Extracting text 1 / 3", "indexing: Extracting text 2 / 3", "indexing: Extracting text 3 / 3",
      "indexing: OCR page 1 / 3", "indexing: OCR page 2 / 3", "indexing: OCR page 3 / 3",
      "indexing: Building chunks…", "indexing: Saving index…", "embedding", "ready 1",
    ],
    check: (bridge) => expect(bridge.callsOf("store_doc_chunks")[0].fullText).toBe("Page one\fPage two\fPage three\f"),
  },
  {
    name: "a PDF with native text is not OCR'd",
    path: "/d/text.pdf",
    script: (bridge) => pdfProgress(bridge, 1, false),
    statuses: [QUEUED, "checking_model", "indexing", "indexing: Extracting text…", "indexing: Extracting text 1 / 1", "indexing: Building chunks…", "indexing: Saving index…", "embedding", "ready 1"],
    check: (bridge) => expect(bridge.callsOf("ocr_pdf_pages")).toEqual([]),
  },
  {
    name: "a scanned PDF without the OCR runtime has no readable text",
    path: "/d/scan.pdf",
    script: (bridge) => {
      bridge.on("extract_pdf_text", () => ({ text: "", page_count: 2 }));
      bridge.on("ocr_pdf_pages", () => {
        throw "ocr_runtime_missing: tesseract";
      });
    },
    statuses: [QUEUED, "checking_model", "indexing", "indexing: Extracting text…", "no_text"],
  },
  {
    name: "a scanned PDF whose recognised text is too large fails with the reason, not as a PDF without text",
    path: "/d/long-scan.pdf",
    script: (bridge) => {
      bridge.on("extract_pdf_text", () => ({ text: "", page_count: 9000 }));
      bridge.on("ocr_pdf_pages", () => {
        throw "Too large to index: more than 16 MiB of text, PDF text is indexed up to 16 MiB";
      });
    },
    statuses: [QUEUED, "checking_model", "indexing", "indexing: Extracting text…", "failed"],
    check: (_, state) =>
      expect(state.fileStatus("1")).toEqual({
        status: "failed",
        chunkCount: 0,
        failure: "Too large to index: more than 16 MiB of text, PDF text is indexed up to 16 MiB",
      }),
  },
  {
    name: "a PDF the reader cannot load is tried twice, never OCR'd, and fails",
    path: "/d/broken.pdf",
    script: (bridge) =>
      bridge.on("extract_pdf_text", () => {
        throw "PDF document is damaged";
      }),
    statuses: [QUEUED, "checking_model", "indexing", "indexing: Extracting text…", "failed"],
    check: (bridge) => {
      expect(bridge.callsOf("extract_pdf_text")).toHaveLength(2);
      expect(bridge.callsOf("ocr_pdf_pages")).toEqual([]);
    },
  },
  {
    name: "a file of white space only has no readable text",
    path: "/d/empty.txt",
    script: (bridge) => bridge.on("read_text_file", () => " \n\t "),
    statuses: [QUEUED, "checking_model", "indexing", "indexing: Reading file…", "no_text"],
    check: (bridge) => expect(bridge.callsOf("store_doc_chunks")).toEqual([]),
  },
];

test.each(pipelineCases)("$name", async ({ path, script, statuses, check }) => {
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
  const bridge = indexingBridge();
  script?.(bridge);
  const attached = file(path);
  const t = filesStore(bridge, [attached]);
  t.state().enqueueIndexing(attached);
  await settleQueue();
  expect(t.statuses(attached.id)).toEqual(statuses);
  expect(t.state().activeJob.current).toBeNull();
  check?.(bridge, t.state());
});
