// Stand-in for the retrieval and ingestion features' page caches (see README.md in this folder).

import { useRef, useState } from "react";

export function useIndexingCells() {
  const fullTextByPath = useRef(new Map<string, string>());
  const chunkRowsByPath = useRef(new Map<string, unknown[]>());
  const fileStatusById = useRef(new Map<string, unknown>());
  const [statusTick, setStatusTick] = useState(0);
  return {
    fullTextByPath,
    chunkRowsByPath,
    fileStatusById,
    statusTick,
    setStatusTick,
  };
}
