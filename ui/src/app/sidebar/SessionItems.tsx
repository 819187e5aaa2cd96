import { sessionIds } from "../sessions/sessionSelectors";
import type { Mode } from "../sessions/chatSession";
import type { AppState } from "../store/appStore";
import { useAppStore } from "../store/appStore";
import { SessionItem } from "./SessionItem";

/** The session the main column shows, when it is one of this list's. */
const activeIn = (s: AppState, listMode: Mode) =>
  s.mode === listMode ? (listMode === "quick" ? s.activeQuickChatId : s.activeWorkspaceId) : null;

/**
 * One session list. It draws only the ids and reads the entries' markers once for the whole list;
 * each entry subscribes to its own record alone, so that a change of the page's state (a streamed
 * delta among them) asks one question per entry, not one per marker per entry.
 */
export function SessionItems({ listMode }: { listMode: Mode }) {
  const ids = useAppStore((s) => sessionIds(listMode === "quick" ? s.quickChats : s.workspaceChats));
  const activeId = useAppStore((s) => activeIn(s, listMode));
  // "Delete" acts on the current mode's list, so a confirmation shows only while its list is the
  // current one; switching to the other mode puts it out of sight.
  const confirmingId = useAppStore((s) => (s.mode === listMode ? s.sessionPendingDelete : null));
  const renamingId = useAppStore((s) => s.renamingSessionId);
  const renameText = useAppStore((s) => s.renameText);
  // The session in the main column needs no busy marker, unless its documents view hides the chat.
  const activeHidden = useAppStore((s) => listMode === "workspace" && s.documentsViewOpen);
  const generatingId = useAppStore((s) => s.generatingSessionId);
  const queuedIds = useAppStore((s) => s.queuedSessionIds);
  return (
    <div className="sidebar-section-list no-scrollbar">
      {ids.map((id) => {
        const active = id === activeId;
        return (
          <SessionItem
            key={id}
            id={id}
            listMode={listMode}
            active={active}
            confirming={id === confirmingId}
            renameText={id === renamingId ? renameText : null}
            generating={id === generatingId && (!active || activeHidden)}
            queued={queuedIds.has(id) && !active}
          />
        );
      })}
    </div>
  );
}
