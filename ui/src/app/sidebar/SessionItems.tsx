import { useApp } from "../AppContext";
import type { ChatSession, Mode } from "../sessions/chatSession";
import { SessionItem } from "./SessionItem";

interface Props {
  sessions: ChatSession[];
  listMode: Mode;
  activeId: string;
}

/** One session list; its active item is marked only while the mode shows that list. */
export function SessionItems({ sessions, listMode, activeId }: Props) {
  const { mode } = useApp();
  return (
    <div className="sidebar-section-list no-scrollbar">
      {sessions.map((session) => {
        return (
          <SessionItem
            key={session.id}
            session={session}
            listMode={listMode}
            active={mode === listMode && session.id === activeId}
          />
        );
      })}
    </div>
  );
}
