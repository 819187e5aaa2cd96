// Records of attached files and their indexing.

import type { DocChunkRow } from "../retrieval/types";

/** One attached file of a workspace session; only its path is kept, the file is never copied. */
export interface AttachedFile {
  id: string;
  name: string;
  path: string;
  type: string;
  importedAt: number;
}

export type FileIndexState =
  | "checking_model"
  | "installing_model"
  | "indexing"
  | "embedding"
  | "ready"
  | "no_text"
  | "failed"
  | "unavailable";

/** The in-memory indexing status of one attached file. */
export interface FileIndexStatus {
  status: FileIndexState;
  chunkCount: number;
  indexingStage?: string;
  embeddingDone?: number;
  embeddingTotal?: number;
  /** Why a "failed" file could not be read, as the back end said it. */
  failure?: string;
}

/** The indexing of one path, shared by every attached copy of it. */
export interface IndexingJob {
  file: AttachedFile;
  fileIds: Set<string>;
  cancelRequested: boolean;
  cancelSignal?: Promise<unknown>;
}

/** The payload of "pdf-extract-progress", "ocr-progress" and "embed-progress". */
export interface PathProgress {
  path: string;
  done: number;
  total: number;
}

/** The page's caches of file texts and statuses, shared by indexing and the questions' file context. */
export interface FileCaches {
  fullTextByPath: { current: Map<string, string> };
  chunkRowsByPath: { current: Map<string, DocChunkRow[]> };
  /** Paths whose text in the page is not what the index holds for them (read past the index). */
  pageOnlyTextPaths: { current: Set<string> };
  /** A file's indexing status, as the store holds it for the file rows. */
  fileStatus(id: string): FileIndexStatus | undefined;
  /** Gives each of these files its own copy of the status. */
  setFileStatus(ids: Iterable<string>, status: FileIndexStatus): void;
  forgetFileStatus(id: string): void;
}
