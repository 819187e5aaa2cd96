import { useEffect, useRef } from "react";
import type { ChatSession } from "../sessions/chatSession";
import { onlyStreamedText } from "../../chat/streamedChange";
import { onWindowClose } from "../../native/windowClose";
import { useAppStore, useAppStoreApi, type AppStore } from "../store/appStore";
import type { StoreSaver } from "./storeSaver";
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
 * Hands a session list to its saver whenever it changes. Only the text of the answer streaming in
 * may wait for the spaced saves: a list that differs from the one handed over before by more than
 * that holds a change the user made, and is saved at once.
 */
function useSessionListSaving(saver: StoreSaver<ChatSession[]>, list: ChatSession[], streamingId: string | null): void {
  const handed = useRef(list);
  useEffect(() => {
    saver.change(list, onlyStreamedText(handed.current, list, streamingId));
    handed.current = list;
  }, [saver, list]);
}

/**
 * Hands every new value of a store's state to its saver, once per drawn change; the saver writes
 * only once the store's load attempt has ended. While a generation streams, the saves of its text
 * are spaced; when the generation ends (or the next queued one takes its place) what was held back is
 * sent, and a closing window sends everything still pending.
 */
export function useStoreSaving(): void {
  const store = useAppStoreApi();
  const savers = useAppStore((s) => s.storeSavers);
  const quickChats = useAppStore((s) => s.quickChats);
  const workspaceChats = useAppStore((s) => s.workspaceChats);
  const documentsStore = useAppStore((s) => s.documentsStore);
  const presets = useAppStore((s) => s.presets);
  const generatingSessionId = useAppStore((s) => s.generatingSessionId);
  useSessionListSaving(savers.quickChats, quickChats, generatingSessionId);
  useSessionListSaving(savers.workspaceChats, workspaceChats, generatingSessionId);
  useEffect(() => savers.documents.change(documentsStore), [savers, documentsStore]);
  useEffect(() => savers.presets.change(presets), [savers, presets]);
  useEffect(() => {
    for (const saver of everySaver(savers)) saver.flush();
  }, [savers, generatingSessionId]);
  useEffect(() => onWindowClose(() => sendAllOnClose(store)), [store]);
}
