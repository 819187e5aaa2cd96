// The menu under a finished reply that puts the reply into the workspace.

import type { AppSlice } from "../app/store/slice";

export interface SaveMenu {
  /** The reply's index in the message list. */
  idx: number;
  /** The menu opens above its button. */
  up: boolean;
}

export interface SaveMenuSlice {
  saveMenu: SaveMenu | null;
  /** Opens the menu of that reply, or closes it when it is already open there. */
  toggleSaveMenu(idx: number, up: boolean): void;
  closeSaveMenu(): void;
}

export const createSaveMenuSlice: AppSlice<SaveMenuSlice> = (set) => ({
  saveMenu: null,
  toggleSaveMenu: (idx, up) => set((s) => ({ saveMenu: s.saveMenu?.idx === idx ? null : { idx, up } })),
  closeSaveMenu: () => set({ saveMenu: null }),
});
