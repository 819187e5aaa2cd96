// The indexing of one attached file: the indexing model, then the document index (its stored chunks
// on a hit; read, cut, store and embed on a miss), and when the index cannot be used, the text kept
// in the page only. Every wait is followed by a check that the job is still current.

import { invokeCommand, listenEvent, type Unlisten } from "../native/bridge";
import { chunkListJson, chunkTextInSlices, hasNonBlankChunk, hasText, parseChunkList } from "../retrieval/chunker";
import type { CachedDocument, DocChunkRow, FileMeta } from "../retrieval/types";
import type { IndexingQueue } from "./indexingQueue";
import { extractPdfText, pdfTextWithOcrFallback } from "./pdfText";
import type { AttachedFile, FileIndexStatus, IndexingJob, PathProgress } from "./types";

/** Thrown when the job is no longer current: the pipeline ends without another status. */
const SUPERSEDED = Symbol("superseded");

/** The back end's text of a failure (a refused pipe, a file too large), shown in the file's row. */
const failureOf = (error: unknown) => (typeof error === "string" && error !== "" ? { failure: error } : {});

export async function indexFile(queue: IndexingQueue, file: AttachedFile, job: IndexingJob): Promise<void> {
  const { path } = file;
  const name = `"${file.name}"`;
  const { cells } = queue;
  const check = () => {
    if (!queue.isJobCurrent(path, job)) throw SUPERSEDED;
  };
  const set = (status: Omit<FileIndexStatus, "chunkCount"> & { chunkCount?: number }) =>
    queue.setStatus(path, job, { chunkCount: 0, ...status });
  const onProgress = async (event: string, show: (progress: PathProgress) => void): Promise<Unlisten> =>
    listenEvent<PathProgress>(event, (progress) => {
      if (progress?.path === path) show(progress);
    });
  const isPdf = file.type === "pdf";

  /** False when the model could not be had: the file is then "unavailable". */
  const indexingModelReady = async (): Promise<boolean> => {
    set({ status: "checking_model" });
    try {
      const present = await invokeCommand<boolean>("check_embedding_model");
      check();
      if (!present) {
        set({ status: "installing_model" });
        if (!cells.embeddingModelInstall.current) {
          const install = invokeCommand("install_embedding_model");
          cells.embeddingModelInstall.current = install;
          const settled = () => {
            if (cells.embeddingModelInstall.current === install) cells.embeddingModelInstall.current = null;
          };
          install.then(settled, settled);
        }
        await cells.embeddingModelInstall.current;
        check();
      }
    } catch (error) {
      if (error === SUPERSEDED) throw error;
      set({ status: "unavailable" });
      console.warn("[Tolvane embed] indexing model unavailable:", error);
      return false;
    }
    check();
    set({ status: "indexing" });
    return true;
  };

  /** The file's text, or null when it has none (the file is then "no_text"). Throws on failure. */
  const readText = async (progress: boolean): Promise<string | null> => {
    if (!isPdf) return invokeCommand<string>("read_text_file", { path });
    const listeners: Unlisten[] = [];
    try {
      if (progress) {
        listeners.push(
          await onProgress("pdf-extract-progress", ({ done, total }) =>
            set({ status: "indexing", indexingStage: `Extracting text ${done} / ${total}` }),
          ),
          await onProgress("ocr-progress", ({ done, total }) =>
            set({ status: "indexing", indexingStage: `OCR page ${done} / ${total}` }),
          ),
        );
      }
      const native = await extractPdfText(path);
      listeners.shift()?.();
      check();
      const outcome = await pdfTextWithOcrFallback(native, path);
      listeners.shift()?.();
      check();
      if (outcome.kind === "no_text") return null;
      if (outcome.kind === "failed") throw outcome.error;
      return outcome.kind === "index" ? outcome.text : null;
    } finally {
      for (const unlisten of listeners) unlisten();
    }
  };

  const sectionTitled = (rows: DocChunkRow[]) => rows.filter((row) => (row.section_title ?? "") !== "").length;

  const embed = async (count: number, done: (added: number) => void, failed: (error: unknown) => void) => {
    set({ status: "embedding", chunkCount: count });
    const unlisten = await onProgress("embed-progress", (progress) =>
      set({ status: "embedding", chunkCount: count, embeddingDone: progress.done, embeddingTotal: progress.total }),
    );
    try {
      check();
      done(await invokeCommand<number>("embed_chunks", { path }));
    } catch (error) {
      if (error === SUPERSEDED) throw error;
      failed(error);
    } finally {
      unlisten();
    }
  };

  /** Through the document index; true when the file has its final status. */
  const throughIndex = async (): Promise<boolean> => {
    const meta = await invokeCommand<FileMeta>("get_file_meta", { path });
    check();
    const fileState = { path, fileSize: meta.size_bytes, modifiedMs: meta.modified_ms };
    const cached = await invokeCommand<CachedDocument | null>("lookup_doc_chunks", fileState);
    check();

    if (cached) {
      if (!hasText(cached.full_text) || !hasNonBlankChunk(parseChunkList(cached.chunks_json))) {
        set({ status: "no_text" });
        console.debug(`[Tolvane cache] ignored cached index for ${name} — no readable text`);
        return true;
      }
      check();
      cells.fullTextByPath.current.set(path, cached.full_text);
      cells.pageOnlyTextPaths.current.delete(path);
      const count = cached.chunk_count;
      const rows = await invokeCommand<DocChunkRow[]>("get_doc_chunk_rows", { path });
      check();
      cells.chunkRowsByPath.current.set(path, rows);
      console.debug(`[Tolvane cache] HIT ${name} — ${count} chunks, ${sectionTitled(rows)} with section title`);
      await embed(
        count,
        (added) => {
          if (added !== 0) console.debug(`[Tolvane embed] ${name} — ${added} new embeddings`);
        },
        (error) => console.debug(`[Tolvane embed] cache-hit embed skipped for ${name}:`, error),
      );
      check();
      set({ status: "ready", chunkCount: count });
      return true;
    }

    console.debug(`[Tolvane cache] MISS ${name} — extracting and indexing`);
    check();
    set({ status: "indexing", indexingStage: isPdf ? "Extracting text…" : "Reading file…" });
    const text = await readText(true);
    check();
    if (text === null || !hasText(text)) {
      set({ status: "no_text" });
      return true;
    }
    set({ status: "indexing", indexingStage: "Building chunks…" });
    const chunks = await chunkTextInSlices(text);
    check();
    if (!hasNonBlankChunk(chunks)) {
      set({ status: "no_text" });
      return true;
    }
    const chunksJson = await chunkListJson(chunks);
    check();
    cells.fullTextByPath.current.set(path, text);
    cells.pageOnlyTextPaths.current.add(path);
    check();
    set({ status: "indexing", chunkCount: chunks.length, indexingStage: "Saving index…" });
    await invokeCommand("store_doc_chunks", {
      ...fileState,
      fullText: text,
      chunksJson,
      chunkCount: chunks.length,
    });
    cells.pageOnlyTextPaths.current.delete(path);
    const rows = await invokeCommand<DocChunkRow[]>("get_doc_chunk_rows", { path });
    check();
    cells.chunkRowsByPath.current.set(path, rows);
    console.debug(
      `[Tolvane cache] STORED ${name} — ${text.length} chars → ${chunks.length} chunks, ${sectionTitled(rows)} with section title`,
    );
    await embed(
      chunks.length,
      (added) => console.debug(`[Tolvane embed] ${name} — ${added} embeddings stored`),
      (error) => console.debug(`[Tolvane embed] embed failed for ${name}:`, error),
    );
    set({ status: "ready", chunkCount: chunks.length });
    return true;
  };

  /** The text kept in the page only, nothing stored or embedded. */
  const withoutIndex = async () => {
    console.debug(`[Tolvane cache] FALLBACK ${name} — DB unavailable, extracting without persist`);
    const text = await readText(false);
    check();
    const chunks = text === null ? [] : await chunkTextInSlices(text);
    check();
    if (text === null || !hasNonBlankChunk(chunks)) {
      set({ status: "no_text" });
      return;
    }
    cells.fullTextByPath.current.set(path, text);
    cells.pageOnlyTextPaths.current.add(path);
    set({ status: "ready", chunkCount: chunks.length });
  };

  try {
    if (await indexingModelReady()) {
      let handled = false;
      try {
        handled = await throughIndex();
      } catch (error) {
        if (error === SUPERSEDED) throw error;
      }
      check();
      if (!handled && cells.fileStatus(file.id)?.status !== "ready") await withoutIndex();
    }
  } catch (error) {
    if (error !== SUPERSEDED) {
      set({ status: "failed", ...failureOf(error) });
      console.warn(`[Tolvane chunk] failed to index ${name}:`, error);
    }
  } finally {
    await queue.endJob(job);
  }
}
