import type { AiEditPreset } from "../../chat/presets";
import type { ChatSession } from "../sessions/chatSession";
import { setterOf, type AppSlice, type Update } from "../store/slice";
import { invokeCommand } from "../../native/bridge";
import { createListSerialiser } from "./listJson";
import { StoreSaver } from "./storeSaver";

import type { DocumentsStore } from "../../workspace/types";

export type { CollectedItem, DocumentsStore } from "../../workspace/types";

export interface StoreSavers {
  quickChats: StoreSaver<ChatSession[]>;
  workspaceChats: StoreSaver<ChatSession[]>;
  documents: StoreSaver<DocumentsStore>;
  presets: StoreSaver<AiEditPreset[]>;
}

/**
 * The documents store and the presets, and the savers of all four store files. Every new value of
 * a store's state is handed to its saver (see `useStoreSaving`); a feature never calls a save
 * command itself.
 */
export interface StoresSlice {
  documentsStore: DocumentsStore;
  setDocumentsStore(next: Update<DocumentsStore>): void;
  presets: AiEditPreset[];
  setPresets(next: Update<AiEditPreset[]>): void;
  storeSavers: StoreSavers;
}

export const createStoresSlice: AppSlice<StoresSlice> = (set) => ({
  documentsStore: { collectedItems: [], documents: [] },
  setDocumentsStore: setterOf(set, "documentsStore"),
  presets: [],
  setPresets: setterOf(set, "presets"),
  storeSavers: {
    quickChats: new StoreSaver<ChatSession[]>("save_chats", invokeCommand, createListSerialiser()),
    workspaceChats: new StoreSaver<ChatSession[]>("save_workspace_chats", invokeCommand, createListSerialiser()),
    documents: new StoreSaver("save_documents"),
    presets: new StoreSaver("save_ai_edit_presets"),
  },
});
