import { useAppStore } from "../app/store/appStore";
import { BlockCard } from "./BlockCard";
import { PANEL_TABS, tabCountLabel } from "./blocks";
import type { PanelTab } from "./types";
import { selectBlockCount, selectTabBlocks } from "./workspaceSelectors";

const TAB_NAMES: Record<PanelTab, string> = { note: "Notes", tasks: "Tasks", draft: "Drafts" };
const NEW_LABELS: Record<PanelTab, string> = { note: "+ New note", tasks: "+ New task", draft: "+ New draft" };
const EMPTY_TEXTS: Record<PanelTab, string> = { note: "No notes yet", tasks: "No tasks yet", draft: "No drafts yet" };

/** The Notes, Tasks and Drafts tabs with their counts, the new-block button and the active tab's cards. */
export function BlockTabs() {
  const tab = useAppStore((s) => s.blockTab);
  const blocks = useAppStore(selectTabBlocks(tab));
  const createEmptyBlock = useAppStore((s) => s.createEmptyBlock);
  return (
    <>
      <div className="ws-tabs">
        {PANEL_TABS.map((type) => (
          <TabButton key={type} type={type} active={type === tab} />
        ))}
      </div>
      <div className="ws-tab-actions">
        <button className="ws-add-btn ws-add-btn--full" onClick={() => createEmptyBlock(tab)}>
          {NEW_LABELS[tab]}
        </button>
      </div>
      <div className="ws-block-list no-scrollbar">
        {blocks.length === 0 ? (
          <div className="ws-panel-empty">
            <span className="ws-panel-empty-title">{EMPTY_TEXTS[tab]}</span>
          </div>
        ) : (
          blocks.map((block) => <BlockCard key={block.id} id={block.id} />)
        )}
      </div>
    </>
  );
}

function TabButton({ type, active }: { type: PanelTab; active: boolean }) {
  const count = useAppStore(selectBlockCount(type));
  const setBlockTab = useAppStore((s) => s.setBlockTab);
  return (
    <button className={active ? "ws-tab-btn active" : "ws-tab-btn"} onClick={() => setBlockTab(type)}>
      <span>{TAB_NAMES[type]}</span>
      <span className="ws-tab-count">{tabCountLabel(count)}</span>
    </button>
  );
}
