import { useEffect, useRef, useState } from "react";
import type { ChatSession } from "../sessions/chatSession";
import type { AiEditPreset } from "../../chat/presets";
import { StoreSaver } from "./storeSaver";

export interface CollectedItem {
  archived?: boolean;
  [key: string]: unknown;
}

export interface DocumentsStore {
  collectedItems: CollectedItem[];
  documents: unknown[];
}

export interface StoreSavers {
  quickChats: StoreSaver<ChatSession[]>;
  workspaceChats: StoreSaver<ChatSession[]>;
  documents: StoreSaver<DocumentsStore>;
  presets: StoreSaver<AiEditPreset[]>;
}

function createSavers(): StoreSavers {
  return {
    quickChats: new StoreSaver("save_chats"),
    workspaceChats: new StoreSaver("save_workspace_chats"),
    documents: new StoreSaver("save_documents"),
    presets: new StoreSaver("save_ai_edit_presets"),
  };
}

/**
 * The documents store and the presets, and the save-on-change of all four stores: every new value
 * of a store's cell is handed to its saver, which writes only once the load attempt has ended.
 */
export function useStoreState(quickChats: ChatSession[], workspaceChats: ChatSession[]) {
  const [documentsStore, setDocumentsStore] = useState<DocumentsStore>({
    collectedItems: [],
    documents: [],
  });
  const [presets, setPresets] = useState<AiEditPreset[]>([]);
  const saversRef = useRef<StoreSavers | null>(null);
  saversRef.current ??= createSavers();
  const storeSavers = saversRef.current;

  useEffect(() => storeSavers.quickChats.change(quickChats), [storeSavers, quickChats]);
  useEffect(() => storeSavers.workspaceChats.change(workspaceChats), [storeSavers, workspaceChats]);
  useEffect(() => storeSavers.documents.change(documentsStore), [storeSavers, documentsStore]);
  useEffect(() => storeSavers.presets.change(presets), [storeSavers, presets]);

  return { documentsStore, setDocumentsStore, presets, setPresets, storeSavers };
}
