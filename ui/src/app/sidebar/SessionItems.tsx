import { useRef } from "react";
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
  const app = useApp();
  const appRef = useRef(app);
  appRef.current = app;
  return (
    <div className="sidebar-section-list no-scrollbar">
      {sessions.map((session) => {
        const active = app.mode === listMode && session.id === activeId;
        return (
          <SessionItem
            key={session.id}
            session={session}
            listMode={listMode}
            active={active}
            // "Delete" acts on the current mode's list, so a confirmation shows only while its list
            // is the current one; switching to the other mode puts it out of sight.
            confirming={app.sessionPendingDelete === session.id && app.mode === listMode}
            renameText={app.renamingSessionId === session.id ? app.renameText : null}
            // The session in the main column needs no busy marker, unless its documents view hides
            // the chat.
            generating={
              app.generatingSessionId === session.id &&
              (!active || (listMode === "workspace" && app.documentsViewOpen))
            }
            queued={app.queuedSessionIds.has(session.id) && !active}
            appRef={appRef}
          />
        );
      })}
    </div>
  );
}
