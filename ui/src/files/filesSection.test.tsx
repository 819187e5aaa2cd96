import { act, fireEvent, screen } from "@testing-library/react";
import { renderShell, session } from "../app/testing/appHarness";
import { setBridge } from "../native/bridge";
import { attachedFileFor } from "./attachedFile";
import { indexingBridge, settleQueue } from "./testFiles";
import type { AttachedFile, FileIndexStatus } from "./types";

beforeEach(() => {
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

function shellWith(files: AttachedFile[] = [], bridge = indexingBridge()) {
  setBridge(bridge);
  const shell = renderShell();
  shell.set((app) => {
    app.setMode("workspace");
    app.setWorkspaceChats([session("W", { model: "qwen3:8b", workspaceBlocks: [], files })]);
    app.setActiveWorkspaceId("W");
  });
  return { shell, bridge };
}

test("+ Attach: three chosen files get consecutive ids, their names and types, and are queued in order", async () => {
  vi.spyOn(Date, "now").mockReturnValue(5000);
  const chosen = ["/home/u/REPORT.PDF", "C:\\docs\\README", "/home/u/notes.md"];
  const { shell, bridge } = shellWith();
  bridge.on("dialog.open", () => chosen);
  await act(async () => fireEvent.click(screen.getByText("+ Attach")));
  expect(bridge.callsOf("dialog.open")).toEqual([
    { multiple: true, filters: [{ name: "Documents", extensions: ["txt", "md", "pdf"] }] },
  ]);
  expect(shell.app.workspaceChats[0].files).toEqual([
    { id: "5000", name: "REPORT.PDF", path: "/home/u/REPORT.PDF", type: "pdf", importedAt: 5000 },
    { id: "5001", name: "README", path: "C:\\docs\\README", type: "readme", importedAt: 5001 },
    { id: "5002", name: "notes.md", path: "/home/u/notes.md", type: "md", importedAt: 5002 },
  ]);
  expect(shell.app.workspaceChats[0].updatedAt).toBe(5000);
  await act(settleQueue);
  // The PDF is read as a PDF, the file without an extension as text.
  expect(bridge.callsOf("extract_pdf_text")).toEqual([{ path: "/home/u/REPORT.PDF" }]);
  expect(bridge.callsOf("read_text_file").map((args) => args.path)).toEqual(["C:\\docs\\README", "/home/u/notes.md"]);
  expect(screen.getAllByText("Ready · 1 indexed chunks")).toHaveLength(3);
});

test.each([
  ["closed without a choice", () => null],
  ["failing", () => Promise.reject("no display")],
])("a dialog %s changes nothing", async (_, answer) => {
  const { shell, bridge } = shellWith();
  bridge.on("dialog.open", answer);
  const before = shell.app.workspaceChats;
  await act(async () => fireEvent.click(screen.getByText("+ Attach")));
  expect(shell.app.workspaceChats).toBe(before);
  expect(shell.app.indexingQueue.current).toEqual([]);
});

test("a single chosen path is a list of one", async () => {
  const { shell, bridge } = shellWith();
  bridge.on("dialog.open", () => "/d/one.txt");
  await act(async () => fireEvent.click(screen.getByText("+ Attach")));
  expect(shell.app.workspaceChats[0].files).toHaveLength(1);
});

test.each<[FileIndexStatus, string | null, string | null]>([
  [{ status: "checking_model", chunkCount: 0 }, "", null],
  [{ status: "installing_model", chunkCount: 0 }, "Installing indexing model…", null],
  [{ status: "indexing", chunkCount: 0 }, "Indexing…", null],
  [{ status: "indexing", chunkCount: 0, indexingStage: "OCR page 2 / 5" }, "OCR page 2 / 5", null],
  [{ status: "embedding", chunkCount: 100 }, "Embedding…", null],
  [{ status: "embedding", chunkCount: 100, embeddingDone: 32, embeddingTotal: 100 }, "Embedding 32 / 100", null],
  [{ status: "ready", chunkCount: 17 }, "Ready · 17 indexed chunks", "17 chunks"],
  [{ status: "no_text", chunkCount: 0 }, "No readable text found", "Couldn't prepare this file. No readable text was found."],
  [{ status: "failed", chunkCount: 0 }, "Failed", "Could not read file"],
  [
    { status: "failed", chunkCount: 0, failure: "Too large to index: 200.0 MiB, text files are indexed up to 16 MiB" },
    "Failed — Too large to index: 200.0 MiB, text files are indexed up to 16 MiB",
    "Could not read file",
  ],
  [{ status: "unavailable", chunkCount: 0 }, "Indexing temporarily unavailable", "Indexing temporarily unavailable — check Ollama is running"],
])("the status %j reads %j", (status, text, tooltip) => {
  const copies = [attachedFileFor("/d/a.pdf", 1), attachedFileFor("/d/a.pdf", 2)];
  const { shell } = shellWith(copies);
  shell.set((app) => {
    app.setFileStatus(copies.map((f) => f.id), status);
  });
  const lines = document.querySelectorAll(".ws-file-status");
  expect(lines).toHaveLength(2);
  const line = lines[0] as HTMLElement;
  expect(line.textContent).toBe(text);
  expect(line.getAttribute("title")).toBe(tooltip);
  expect(line.querySelector(".history-spin") !== null).toBe(line.classList.contains("ws-file-status--indexing"));
  const fill = document.querySelector<HTMLElement>(".ws-embed-bar-fill");
  expect(fill?.style.width ?? null).toBe(status.embeddingDone !== undefined ? "32%" : null);
});

test("a session without files shows only the header; a restored file shows no status; × removes it", () => {
  const { shell } = shellWith();
  expect(document.querySelector(".ws-files-list")).toBeNull();
  shell.set((app) => app.setWorkspaceChats([session("W", { files: [attachedFileFor("/d/x/notes.txt", 7)] })]));
  const name = screen.getByText("notes.txt");
  expect(name.getAttribute("title")).toBe("/d/x/notes.txt");
  expect(document.querySelector(".ws-file-ext")!.textContent).toBe("txt");
  expect(document.querySelector(".ws-file-status")).toBeNull();
  fireEvent.click(screen.getByTitle("Remove file"));
  expect(shell.app.workspaceChats[0].files).toEqual([]);
});

test("files whose indexing model was unavailable are queued again each time the server becomes ready", async () => {
  const files = [attachedFileFor("/d/a.txt", 1), attachedFileFor("/d/b.txt", 2)];
  const other = attachedFileFor("/d/c.txt", 3);
  const { shell, bridge } = shellWith(files);
  shell.set((app) => {
    app.setWorkspaceChats([...app.workspaceChats, session("V", { files: [other, files[0]] })]);
    app.setOllamaStatus("unavailable");
    app.setFileStatus(["1", "3"], { status: "unavailable", chunkCount: 0 });
    app.setFileStatus(["2"], { status: "failed", chunkCount: 0 });
  });
  shell.set((app) => app.setOllamaStatus("ready"));
  await act(settleQueue);
  expect(console.debug).toHaveBeenCalledWith("[Tolvane cache] Ollama ready — retrying/dequeuing 2 restored file(s)");
  expect(bridge.callsOf("read_text_file").map((args) => args.path)).toEqual(["/d/a.txt", "/d/c.txt"]);
  expect(shell.app.fileStatuses.get("2")?.status).toBe("failed");
  expect(shell.app.fileStatuses.get("1")?.status).toBe("ready");
});
