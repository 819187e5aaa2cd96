import { useEffect } from "react";
import { onWindowClose } from "../../native/windowClose";
import { useAppStore, useAppStoreApi, type AppStore } from "../store/appStore";
import type { StoreSavers } from "./storesSlice";

function everySaver(savers: StoreSavers) {
  return [savers.quickChats, savers.workspaceChats, savers.documents, savers.presets];
}

/** Sends every store's newest value still unsent, streamed text waiting for its frame included. */
function sendAllOnClose(store: AppStore): void {
  store.getState().applyStreamedText();
  const s = store.getState();
  s.storeSavers.quickChats.sendOnClose(s.quickChats);
  s.storeSavers.workspaceChats.sendOnClose(s.workspaceChats);
  s.storeSavers.documents.sendOnClose(s.documentsStore);
  s.storeSavers.presets.sendOnClose(s.presets);
}

/**
 * Hands every new value of a store's state to its saver, once per drawn change; the saver writes
 * only once the store's load attempt has ended. While a generation streams, changes are spaced;
 * when the generation ends (or the next queued one takes its place) what was held back is sent, and
 * a closing window sends everything still pending.
 */
export function useStoreSaving(): void {
  const store = useAppStoreApi();
  const savers = useAppStore((s) => s.storeSavers);
  const quickChats = useAppStore((s) => s.quickChats);
  const workspaceChats = useAppStore((s) => s.workspaceChats);
  const documentsStore = useAppStore((s) => s.documentsStore);
  const presets = useAppStore((s) => s.presets);
  const generatingSessionId = useAppStore((s) => s.generatingSessionId);
  const spaced = generatingSessionId !== null;
  useEffect(() => savers.quickChats.change(quickChats, spaced), [savers, quickChats]);
  useEffect(() => savers.workspaceChats.change(workspaceChats, spaced), [savers, workspaceChats]);
  useEffect(() => savers.documents.change(documentsStore, spaced), [savers, documentsStore]);
  useEffect(() => savers.presets.change(presets, spaced), [savers, presets]);
  useEffect(() => {
    for (const saver of everySaver(savers)) saver.flush();
  }, [savers, generatingSessionId]);
  useEffect(() => onWindowClose(() => sendAllOnClose(store)), [store]);
}
