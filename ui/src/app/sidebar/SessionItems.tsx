import { sessionIds } from "../sessions/sessionSelectors";
import type { Mode } from "../sessions/chatSession";
import { useAppStore } from "../store/appStore";
import { SessionItem } from "./SessionItem";

/** One session list. It draws only the ids; each entry subscribes to its own record. */
export function SessionItems({ listMode }: { listMode: Mode }) {
  const ids = useAppStore((s) => sessionIds(listMode === "quick" ? s.quickChats : s.workspaceChats));
  return (
    <div className="sidebar-section-list no-scrollbar">
      {ids.map((id) => (
        <SessionItem key={id} id={id} listMode={listMode} />
      ))}
    </div>
  );
}
