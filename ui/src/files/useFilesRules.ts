import { useEffect } from "react";
import { useAppStore, useAppStoreApi } from "../app/store/appStore";

/** Each time the model server becomes ready, files whose indexing model was unavailable are queued again. */
export function useFilesRules(): void {
  const store = useAppStoreApi();
  const ready = useAppStore((s) => s.ollamaStatus === "ready");
  useEffect(() => {
    if (ready) store.getState().requeueUnavailableFiles();
  }, [store, ready]);
}
