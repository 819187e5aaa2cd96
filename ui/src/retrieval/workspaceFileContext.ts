// The file context of a workspace question: for each attached file, in order and within the
// budget, its text at hand (from the page, restored from the index, or read again), then the best
// excerpts by hybrid selection, or the lexical choice when that gives nothing.

import type { AttachedFile, FileCaches } from "../files/types";
import { extractPdfText, pdfTextWithOcrFallback } from "../files/pdfText";
import { invokeCommand } from "../native/bridge";
import { chunkText, hasNonBlankChunk, hasText, parseChunkList } from "./chunker";
import {
  composeFileContext,
  ExcerptBudget,
  FILE_CONTEXT_TOP_N,
  joinExcerpts,
  packExcerpts,
} from "./fileContext";
import { selectTopChunks } from "./lexical";
import type { CachedDocument, ChunkExcerpt, DocChunkRow, FileMeta } from "./types";

export interface FileContextRequest {
  /** The session's text, Markdown and PDF files, in attachment order. */
  files: readonly AttachedFile[];
  /** The typed text, or its English translation when one was usable. */
  query: string;
  typedText: string;
  instruction: string;
  translationAttempted: boolean;
}

/** The composed user content, or null when no file gave a block. */
export async function buildWorkspaceFileContext(caches: FileCaches, request: FileContextRequest): Promise<string | null> {
  const budget = new ExcerptBudget();
  for (const file of request.files) {
    if (budget.exhausted) break;
    try {
      const body = await fileBody(caches, file, request.query);
      if (body !== null) budget.add(file.name, body);
    } catch {
      // A file whose text or excerpts cannot be had gives no block.
    }
  }
  if (budget.blocks.length === 0) return null;
  return composeFileContext({ ...request, blocks: budget.blocks });
}

const pages = (excerpt: ChunkExcerpt) => `pg${excerpt.page_start ?? "?"}-${excerpt.page_end ?? "?"}`;
const sections = (titles: (string | null | undefined)[]) => {
  const named = titles.filter((title): title is string => typeof title === "string" && title !== "");
  return named.length > 0 ? ` [sections: ${named.join(", ")}]` : "";
};

async function fileBody(caches: FileCaches, file: AttachedFile, query: string): Promise<string | null> {
  const { path } = file;
  const name = `"${file.name}"`;
  const noText = () => {
    caches.setFileStatus([file.id], { status: "no_text", chunkCount: 0 });
    return null;
  };

  if (!caches.fullTextByPath.current.has(path)) {
    const restored = await restore(caches, file);
    if (restored === "no_text") return noText();
    if (restored === "missed") {
      console.debug(`[Tolvane cache] query-time rebuild for ${name} (no cache)`);
      const text = await rebuildText(file);
      if (text === null || !hasText(text)) return noText();
      caches.fullTextByPath.current.set(path, text);
      // The index holds no chunks of this text: excerpts of what it holds could be of another version.
      caches.pageOnlyTextPaths.current.add(path);
    }
  }
  const text = caches.fullTextByPath.current.get(path);
  if (text === undefined || !hasText(text)) return noText();
  const pageOnly = caches.pageOnlyTextPaths.current.has(path);
  const rows = pageOnly ? undefined : caches.chunkRowsByPath.current.get(path);
  const shortQuery = `"${query.slice(0, 60)}"`;

  const excerpts = pageOnly
    ? []
    : await invokeCommand<ChunkExcerpt[]>("hybrid_select_chunks", { path, query, topN: FILE_CONTEXT_TOP_N }).catch(
        () => [],
      );
  if (excerpts.length > 0) {
    const { packed, moved } = packExcerpts(excerpts);
    if (moved) {
      const order = packed.map((e) => `${pages(e)} hyb=${e.debug_max_hybrid.toFixed(2)}`).join(" → ");
      console.debug(`[Tolvane hybrid] packed order: ${order}`);
    }
    const chunks = excerpts.reduce((sum, e) => sum + e.chunk_count, 0);
    const known = caches.fileStatus(file.id)?.chunkCount ?? 0;
    const items = excerpts
      .map((e) => `${pages(e)} ×${e.chunk_count} hyb=${e.debug_max_hybrid.toFixed(2)}${e.has_neighbor ? "+nb" : ""}`)
      .join(" | ");
    console.debug(
      `[Tolvane hybrid] query ${shortQuery} → ${excerpts.length} excerpt(s) [${chunks} chunks / ${known} total] from ${name}` +
        `${sections(excerpts.map((e) => e.section_title))}\n  ${items}`,
    );
    return joinExcerpts(packed.map((e) => e.text));
  }

  const chunks = chunkText(text);
  const picked = selectTopChunks(query, chunks, FILE_CONTEXT_TOP_N, rows);
  const titles = rows ? picked.map((chunk) => rows[chunks.indexOf(chunk)]?.section_title) : [];
  console.debug(`[Tolvane chunk] query ${shortQuery} → ${picked.length}/${chunks.length} chunks from ${name}${sections(titles)}`);
  return joinExcerpts(picked);
}

/** The file's stored text when the index holds this state of the file. */
async function restore(caches: FileCaches, file: AttachedFile): Promise<"restored" | "no_text" | "missed"> {
  const { path } = file;
  const name = `"${file.name}"`;
  let cached: CachedDocument | null;
  try {
    const meta = await invokeCommand<FileMeta>("get_file_meta", { path });
    cached = await invokeCommand<CachedDocument | null>("lookup_doc_chunks", {
      path,
      fileSize: meta.size_bytes,
      modifiedMs: meta.modified_ms,
    });
  } catch {
    return "missed";
  }
  if (!cached) return "missed";
  if (!hasText(cached.full_text) || !hasNonBlankChunk(parseChunkList(cached.chunks_json))) {
    console.debug(`[Tolvane cache] query-time restore ignored for ${name} — no readable text`);
    return "no_text";
  }
  caches.fullTextByPath.current.set(path, cached.full_text);
  caches.pageOnlyTextPaths.current.delete(path);
  caches.setFileStatus([file.id], { status: "ready", chunkCount: cached.chunk_count });
  invokeCommand<DocChunkRow[]>("get_doc_chunk_rows", { path }).then(
    (rows) => caches.chunkRowsByPath.current.set(path, rows),
    () => undefined,
  );
  console.debug(`[Tolvane cache] query-time restore hit for ${name} (${cached.chunk_count} chunks)`);
  return "restored";
}

/** The file read again without the index; null when it has no text. Throws when it cannot be read. */
async function rebuildText(file: AttachedFile): Promise<string | null> {
  if (file.type !== "pdf") return invokeCommand<string>("read_text_file", { path: file.path });
  const outcome = await pdfTextWithOcrFallback(await extractPdfText(file.path), file.path);
  if (outcome.kind === "failed") throw outcome.error;
  return outcome.kind === "index" ? outcome.text : null;
}
