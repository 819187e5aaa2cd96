// The page's state: one zustand store made of feature slices.
//
// Each feature owns a slice: a `create…Slice` function beside the feature's code that returns the
// feature's state and its named actions (see `slice.ts` for the `AppSlice` type). `createAppStore`
// below spreads every slice into one store, and `AppState` is the intersection of the slices' types.
//
// A feature joins the store in three steps:
//   1. In its folder, declare `interface ThingSlice { …state; …actions }` and
//      `export const createThingSlice: AppSlice<ThingSlice> = (set, get) => ({ … })`. An action
//      changes state only through `set`, reads other slices through `get()`, and never holds a
//      copy of another slice's state.
//   2. Add `ThingSlice` to `AppState` and `...createThingSlice(...a)` to `createAppStore` here.
//   3. Put its derived values in a `thingSelectors.ts` (plain functions of `AppState`, memoised on
//      the identities they read) and its reactions to state changes (effects that run when a value
//      changes) in a hook mounted by `AppEffects`.
// Views read with `useAppStore(selector)`, one selector per value they draw (`useShallow` for a
// picked group); handlers act through `useAppStoreApi().getState()` so they read the newest state
// without subscribing to it. Values that decide between concurrent callbacks (the generation slot,
// its queue, counters), timers and DOM refs stay inside the module that owns them (a slice
// creator's closure, or the view that reads them), never in the state.

import { createContext, useContext } from "react";
import { createStore, useStore, type StoreApi } from "zustand";
import { createChatSlice, type ChatSlice } from "../../chat/chatSlice";
import type { RetrievalStep } from "../../chat/generation";
import { createFilesSlice, type FilesSlice } from "../../files/filesSlice";
import { createRuntimeSlice, type RuntimeSlice } from "../../runtime/runtimeSlice";
import { createSessionsSlice, type SessionsSlice } from "../sessions/sessionsSlice";
import { createSettingsSlice, type SettingsSlice } from "../settings/settingsSlice";
import { createUpdatesSlice, type UpdatesSlice } from "../settings/updatesSlice";
import { createWorkspaceSlice, type WorkspaceSlice } from "../../workspace/workspaceSlice";
import { createShellUiSlice, type ShellUiSlice } from "../state/shellUiSlice";
import { createStoresSlice, type StoresSlice } from "../state/storesSlice";

/** Feature steps plugged into the page's flows. */
export interface AppFeatures {
  /** Replaces the retrieval step of a workspace question with attached files (the files' own by default). */
  retrieve?: RetrievalStep;
}

export type AppState = SessionsSlice &
  StoresSlice &
  RuntimeSlice &
  ChatSlice &
  SettingsSlice &
  UpdatesSlice &
  ShellUiSlice &
  WorkspaceSlice &
  FilesSlice & { features: AppFeatures };

export type AppStore = StoreApi<AppState>;

export function createAppStore(features: AppFeatures = {}): AppStore {
  return createStore<AppState>()((...a) => ({
    ...createSessionsSlice(...a),
    ...createStoresSlice(...a),
    ...createRuntimeSlice(...a),
    ...createChatSlice(...a),
    ...createSettingsSlice(...a),
    ...createUpdatesSlice(...a),
    ...createShellUiSlice(...a),
    ...createWorkspaceSlice(...a),
    ...createFilesSlice(...a),
    features,
  }));
}

/** Carries the one store of the mounted page (a test mounts its own); never a state value. */
export const AppStoreContext = createContext<AppStore | null>(null);

export function useAppStoreApi(): AppStore {
  const store = useContext(AppStoreContext);
  if (!store) throw new Error("useAppStore() outside the app store's provider");
  return store;
}

/** Subscribes the calling view to one value of the page's state. */
export function useAppStore<T>(selector: (state: AppState) => T): T {
  return useStore(useAppStoreApi(), selector);
}
