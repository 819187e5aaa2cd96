import type { KeyboardEvent, MouseEvent } from "react";
import { useApp } from "../AppContext";
import { BinIcon, PencilIcon } from "../icons/Icons";
import { TITLE_LIMIT, type ChatSession, type Mode } from "../sessions/chatSession";

interface Props {
  session: ChatSession;
  listMode: Mode;
  /** The main column shows this session: it is marked active and needs no busy marker. */
  active: boolean;
}

/** One entry of a session list, with its rename input, delete confirmation and markers. */
export function SessionItem({ session, listMode, active }: Props) {
  const app = useApp();
  // "Delete" acts on the current mode's list, so a confirmation shows only while its list is the
  // current one; switching to the other mode puts it out of sight.
  const confirming = app.sessionPendingDelete === session.id && app.mode === listMode;
  const renaming = app.renamingSessionId === session.id;

  const open = () => {
    if (confirming || renaming) return;
    if (app.mode !== listMode) {
      app.switchMode(listMode);
      if (listMode === "quick") app.setActiveQuickChatId(session.id);
      else app.setActiveWorkspaceId(session.id);
    } else {
      app.requestSessionSwitch(session.id);
    }
  };

  const startRename = (event: MouseEvent) => {
    event.stopPropagation();
    if (app.mode !== listMode) app.switchMode(listMode);
    // An Escape whose input was removed before it could blur must not swallow this rename's blur.
    app.renameEscaped.current = false;
    app.setRenameText(session.title);
    app.setRenamingSessionId(session.id);
  };

  const askDelete = (event: MouseEvent) => {
    event.stopPropagation();
    if (app.mode !== listMode) app.switchMode(listMode);
    app.setSessionPendingDelete(session.id);
  };

  const commitRename = () =>
    app.renameSession(session.id, app.renameText === "" ? session.title : app.renameText);

  const onRenameKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      commitRename();
    } else if (event.key === "Escape") {
      event.preventDefault();
      app.renameEscaped.current = true;
      app.setRenamingSessionId(null);
    }
  };

  const onRenameBlur = () => {
    if (!app.renameEscaped.current) commitRename();
    app.renameEscaped.current = false;
  };

  const generating =
    app.generatingSessionId === session.id &&
    (!active || (listMode === "workspace" && app.documentsViewOpen));
  const queued = app.queuedSessionIds.has(session.id) && !active;

  const classes = ["history-item"];
  if (listMode === "quick") classes.push("sidebar-quick-item");
  if (active) classes.push("active");

  return (
    <div className={classes.join(" ")} onClick={open}>
      {confirming ? (
        <div className="history-delete-confirm" onClick={(e) => e.stopPropagation()}>
          <span className="history-delete-confirm-text">Delete?</span>
          <button
            type="button"
            className="history-delete-confirm-cancel"
            onClick={() => app.setSessionPendingDelete(null)}
          >
            Cancel
          </button>
          <button
            type="button"
            className="history-delete-confirm-delete"
            onClick={() => app.deleteSession(session.id)}
          >
            Delete
          </button>
        </div>
      ) : (
        <>
          {renaming ? (
            <input
              className="history-rename-input"
              autoFocus
              maxLength={TITLE_LIMIT}
              value={app.renameText}
              onChange={(e) => app.setRenameText(e.target.value.slice(0, TITLE_LIMIT))}
              onClick={(e) => e.stopPropagation()}
              onKeyDown={onRenameKey}
              onBlur={onRenameBlur}
            />
          ) : (
            <span className="history-title">{session.title}</span>
          )}
          {generating && <span className="history-spin" title="Generating…" />}
          {queued && <span className="history-queue" title="Queued…" />}
          <div className="history-item-actions">
            <button
              type="button"
              className="history-menu-btn"
              title="Rename chat"
              onClick={startRename}
            >
              <PencilIcon />
            </button>
            <button
              type="button"
              className="history-menu-btn history-delete-btn"
              title="Delete chat"
              onClick={askDelete}
            >
              <BinIcon />
            </button>
          </div>
        </>
      )}
    </div>
  );
}
