// Records of the document index as the page receives them (members in snake_case).

export interface CachedDocument {
  full_text: string;
  chunks_json: string;
  chunk_count: number;
}

export interface DocChunkRow {
  chunk_text: string;
  page_start: number | null;
  page_end: number | null;
  section_title: string | null;
}

export interface ChunkExcerpt {
  text: string;
  page_start: number | null;
  page_end: number | null;
  section_title: string | null;
  chunk_count: number;
  has_neighbor: boolean;
  debug_max_hybrid: number;
  debug_min_hybrid: number;
}

export interface FileMeta {
  size_bytes: number;
  modified_ms: number;
}
