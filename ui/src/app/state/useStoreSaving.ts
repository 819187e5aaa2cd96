import { useEffect } from "react";
import { useAppStore } from "../store/appStore";

/**
 * Hands every new value of a store's state to its saver, once per drawn change; the saver writes
 * only once the store's load attempt has ended.
 */
export function useStoreSaving(): void {
  const savers = useAppStore((s) => s.storeSavers);
  const quickChats = useAppStore((s) => s.quickChats);
  const workspaceChats = useAppStore((s) => s.workspaceChats);
  const documentsStore = useAppStore((s) => s.documentsStore);
  const presets = useAppStore((s) => s.presets);
  useEffect(() => savers.quickChats.change(quickChats), [savers, quickChats]);
  useEffect(() => savers.workspaceChats.change(workspaceChats), [savers, workspaceChats]);
  useEffect(() => savers.documents.change(documentsStore), [savers, documentsStore]);
  useEffect(() => savers.presets.change(presets), [savers, presets]);
}
