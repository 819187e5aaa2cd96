// Derived values of the workspace, each computed again only when the list it reads is a new value.

import { selectCurrentSession } from "../app/sessions/sessionSelectors";
import type { AppState } from "../app/store/appStore";
import { isArchived } from "./documents";
import type { CollectedItem, PanelTab, WorkspaceBlock } from "./types";

const NO_BLOCKS: WorkspaceBlock[] = [];

/** The current session's blocks, the same value until they change. */
export const selectCurrentBlocks = (s: AppState): WorkspaceBlock[] =>
  (selectCurrentSession(s)?.workspaceBlocks as WorkspaceBlock[] | undefined) ?? NO_BLOCKS;

const byTab = new WeakMap<WorkspaceBlock[], Map<PanelTab, WorkspaceBlock[]>>();

/** The blocks of one tab's type in stored order. */
export function blocksOfTab(blocks: WorkspaceBlock[], tab: PanelTab): WorkspaceBlock[] {
  let tabs = byTab.get(blocks);
  if (!tabs) byTab.set(blocks, (tabs = new Map()));
  let list = tabs.get(tab);
  if (!list) tabs.set(tab, (list = blocks.filter((block) => block.type === tab)));
  return list;
}

export const selectTabBlocks = (tab: PanelTab) => (s: AppState) => blocksOfTab(selectCurrentBlocks(s), tab);

export const selectBlockCount = (tab: PanelTab) => (s: AppState) => blocksOfTab(selectCurrentBlocks(s), tab).length;

export const selectBlock = (id: string) => (s: AppState) => selectCurrentBlocks(s).find((block) => block.id === id);

const split = new WeakMap<CollectedItem[], { live: CollectedItem[]; archived: CollectedItem[] }>();

function splitItems(items: CollectedItem[]) {
  let parts = split.get(items);
  if (!parts) {
    parts = { live: items.filter((item) => !isArchived(item)), archived: items.filter(isArchived) };
    split.set(items, parts);
  }
  return parts;
}

export const selectLiveItems = (s: AppState) => splitItems(s.documentsStore.collectedItems).live;
export const selectArchivedItems = (s: AppState) => splitItems(s.documentsStore.collectedItems).archived;

export const selectDocument = (id: string) => (s: AppState) => s.documentsStore.documents.find((d) => d.id === id);

/** The 1-based place of an item among the picked ones, or 0. */
export const selectPickNumber = (id: string) => (s: AppState) => s.selectedCollectedIds.indexOf(id) + 1;
