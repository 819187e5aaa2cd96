// Test support: a store with one workspace session and a fake bridge that answers the indexing and
// retrieval commands as a healthy back end with an empty index does; a test overrides what it needs.

import { newChatSession, type ChatSession } from "../app/sessions/chatSession";
import { createAppStore, type AppStore } from "../app/store/appStore";
import { setBridge } from "../native/bridge";
import { FakeBridge } from "../native/fakeBridge";
import { attachedFileFor } from "./attachedFile";
import type { AttachedFile, FileIndexStatus } from "./types";

export function indexingBridge(): FakeBridge {
  return new FakeBridge()
    .on("check_embedding_model", () => true)
    .on("install_embedding_model", () => null)
    .on("get_file_meta", () => ({ size_bytes: 10, modified_ms: 5 }))
    .on("lookup_doc_chunks", () => null)
    .on("get_doc_chunk_rows", () => [])
    .on("read_text_file", () => "The invoice is due in March.")
    .on("extract_pdf_text", () => ({ text: "Native PDF text", page_count: 1 }))
    .on("ocr_pdf_pages", () => "Scanned text\f")
    .on("store_doc_chunks", () => null)
    .on("embed_chunks", () => 1)
    .on("hybrid_select_chunks", () => [])
    .on("cancel_indexing_path", () => null)
    .on("clear_indexing_cancel", () => null)
    .on("cancel_ollama_chat", () => null)
    .on("ollama_chat_stream", () => null);
}

export const file = (path: string, id = 1): AttachedFile => attachedFileFor(path, id);

/** The store with the workspace session "W" holding `files`, and the bridge installed. */
export function filesStore(bridge: FakeBridge, files: AttachedFile[] = []) {
  setBridge(bridge);
  const store = createAppStore();
  const sessions: ChatSession[] = [newChatSession({ id: "W", model: "qwen3:8b", workspaceBlocks: [], files }, 1)];
  const s = store.getState();
  s.setMode("workspace");
  s.setWorkspaceChats(sessions);
  s.setActiveWorkspaceId("W");
  store.setState({ ollamaStatus: "ready", installedModels: ["qwen3:8b"] });
  return { store, state: () => store.getState(), statuses: statusLog(store) };
}

/** Every distinct status each file went through, as "status" or "status: stage/progress" texts. */
function statusLog(store: AppStore) {
  const log = new Map<string, string[]>();
  store.subscribe((state, previous) => {
    if (state.fileStatuses === previous.fileStatuses) return;
    for (const [id, status] of state.fileStatuses) {
      const seen = log.get(id) ?? [];
      const text = describe(status);
      if (seen[seen.length - 1] !== text) seen.push(text);
      log.set(id, seen);
    }
  });
  return (id: string) => log.get(id) ?? [];
}

function describe(status: FileIndexStatus): string {
  const detail =
    status.indexingStage ??
    (status.embeddingDone !== undefined ? `${status.embeddingDone}/${status.embeddingTotal}` : undefined);
  const count = status.status === "ready" ? ` ${status.chunkCount}` : "";
  return detail === undefined ? `${status.status}${count}` : `${status.status}: ${detail}`;
}

/** Lets every pending command answer and every job of the queue run. */
export async function settleQueue(): Promise<void> {
  for (let i = 0; i < 50; i += 1) await new Promise<void>((resolve) => setTimeout(resolve, 0));
}

/** A command answer that the test releases (or fails) when it chooses. */
export function held<T>() {
  let release!: (value: T) => void;
  let fail!: (error: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    release = resolve;
    fail = reject;
  });
  return { promise, release, fail };
}
