// Stand-in for the retrieval and ingestion features' page caches (see README.md in this folder).

import { setterOf, type AppSlice, type Update } from "../store/slice";

export interface IndexingSlice {
  fullTextByPath: { current: Map<string, string> };
  chunkRowsByPath: { current: Map<string, unknown[]> };
  fileStatusById: { current: Map<string, unknown> };
  statusTick: number;
  setStatusTick(next: Update<number>): void;
}

export const createIndexingSlice: AppSlice<IndexingSlice> = (set) => ({
  fullTextByPath: { current: new Map() },
  chunkRowsByPath: { current: new Map() },
  fileStatusById: { current: new Map() },
  statusTick: 0,
  setStatusTick: setterOf(set, "statusTick"),
});
