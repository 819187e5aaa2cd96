// The attached files' part of the page's store: the caches of file texts and statuses shared with
// the questions' file context, the indexing queue's cells, attaching and removing files, and the
// retrieval step of a workspace question.

import { selectCurrentSession } from "../app/sessions/sessionSelectors";
import type { AppSlice } from "../app/store/slice";
import type { RetrievalStep } from "../chat/generation";
import { invokeCommand } from "../native/bridge";
import { openFileDialog } from "../native/dialogs";
import { createRetrieveStep } from "../retrieval/retrieveStep";
import type { DocChunkRow } from "../retrieval/types";
import { attachedFileFor, filesOf } from "./attachedFile";
import { createIndexingQueue } from "./indexingQueue";
import type { AttachedFile, FileIndexStatus, IndexingJob } from "./types";

export interface FilesSlice {
  fullTextByPath: { current: Map<string, string> };
  chunkRowsByPath: { current: Map<string, DocChunkRow[]> };
  pageOnlyTextPaths: { current: Set<string> };
  indexingQueue: { current: IndexingJob[] };
  activeJob: { current: IndexingJob | null };
  jobsByPath: { current: Map<string, IndexingJob> };
  embeddingModelInstall: { current: Promise<unknown> | null };
  /** The indexing status of each attached file, by file id. */
  fileStatuses: ReadonlyMap<string, FileIndexStatus>;
  fileStatus(id: string): FileIndexStatus | undefined;
  setFileStatus(ids: Iterable<string>, status: FileIndexStatus): void;
  forgetFileStatus(id: string): void;
  /** "+ Attach": the open dialog, then the chosen files join the current session and the queue. */
  attachFiles(): Promise<void>;
  /** A file's "×": out of the current session and out of its indexing job. */
  removeAttachedFile(id: string): void;
  enqueueIndexing(file: AttachedFile): void;
  /** Queues again every attached file whose indexing model was unavailable. */
  requeueUnavailableFiles(): void;
  retrieveFileContext: RetrievalStep;
  /** Empties the cache database; once it is empty, the page forgets its copies and file statuses. */
  clearDocumentCache(): Promise<void>;
}

export const createFilesSlice: AppSlice<FilesSlice> = (set, get) => {
  const cells = {
    fullTextByPath: { current: new Map<string, string>() },
    chunkRowsByPath: { current: new Map<string, DocChunkRow[]>() },
    pageOnlyTextPaths: { current: new Set<string>() },
    indexingQueue: { current: [] as IndexingJob[] },
    activeJob: { current: null as IndexingJob | null },
    jobsByPath: { current: new Map<string, IndexingJob>() },
    embeddingModelInstall: { current: null as Promise<unknown> | null },
    fileStatus: (id: string) => get().fileStatuses.get(id),
    setFileStatus: (ids: Iterable<string>, status: FileIndexStatus) =>
      set((state) => {
        const fileStatuses = new Map(state.fileStatuses);
        for (const id of ids) fileStatuses.set(id, { ...status });
        return { fileStatuses };
      }),
    forgetFileStatus: (id: string) =>
      set((state) => {
        if (!state.fileStatuses.has(id)) return state;
        const fileStatuses = new Map(state.fileStatuses);
        fileStatuses.delete(id);
        return { fileStatuses };
      }),
  };
  const queue = createIndexingQueue(cells);

  return {
    ...cells,
    fileStatuses: new Map(),
    enqueueIndexing: queue.enqueueIndexing,

    attachFiles: async () => {
      const session = selectCurrentSession(get());
      if (!session) return;
      let chosen: string | string[] | null;
      try {
        chosen = await openFileDialog({
          multiple: true,
          filters: [{ name: "Documents", extensions: ["txt", "md", "pdf"] }],
        });
      } catch {
        return;
      }
      if (chosen === null) return;
      const now = Date.now();
      const added = (Array.isArray(chosen) ? chosen : [chosen]).map((path, i) => attachedFileFor(path, now + i));
      get().updateSessionEverywhere(session.id, (s) => ({ ...s, files: [...(s.files ?? []), ...added], updatedAt: Date.now() }));
      for (const file of added) queue.enqueueIndexing(file);
    },

    removeAttachedFile: (id) => {
      const session = selectCurrentSession(get());
      if (!session) return;
      const file = filesOf(session).find((candidate) => candidate.id === id);
      if (file) queue.withdrawFile(file);
      get().updateSessionEverywhere(session.id, (s) => ({
        ...s,
        files: (s.files ?? []).filter((f) => (f as AttachedFile | null)?.id !== id),
        updatedAt: Date.now(),
      }));
    },

    requeueUnavailableFiles: () => {
      const seen = new Set<string>();
      const unavailable = get()
        .workspaceChats.flatMap((session) => filesOf(session))
        .filter((file) => {
          if (seen.has(file.id) || cells.fileStatus(file.id)?.status !== "unavailable") return false;
          seen.add(file.id);
          return true;
        });
      if (unavailable.length === 0) return;
      console.debug(`[Tolvane cache] Ollama ready — retrying/dequeuing ${unavailable.length} restored file(s)`);
      for (const file of unavailable) queue.enqueueIndexing(file);
    },

    retrieveFileContext: createRetrieveStep(get),

    clearDocumentCache: async () => {
      try {
        await invokeCommand<null>("clear_doc_cache");
      } catch (error) {
        console.warn("[Tolvane cache] clear failed:", error);
        return;
      }
      cells.fullTextByPath.current.clear();
      cells.chunkRowsByPath.current.clear();
      cells.pageOnlyTextPaths.current.clear();
      set({ fileStatuses: new Map() });
      console.debug("[Tolvane cache] document cache cleared");
    },
  };
};
