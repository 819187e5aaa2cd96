import { memo, type KeyboardEvent, type MouseEvent } from "react";
import { BinIcon, PencilIcon } from "../icons/Icons";
import { TITLE_LIMIT, type Mode } from "../sessions/chatSession";
import { selectSessionIn } from "../sessions/sessionSelectors";
import { useAppStore, useAppStoreApi } from "../store/appStore";

interface Props {
  id: string;
  listMode: Mode;
  /** The main column shows this session: it is marked active. */
  active: boolean;
  /** Its delete confirmation shows. */
  confirming: boolean;
  /** The text of its rename input, or null when it is not being renamed. */
  renameText: string | null;
  generating: boolean;
  queued: boolean;
}

/**
 * One entry of a session list, with its rename input, delete confirmation and markers. It
 * subscribes to its own record, so that an answer streaming into one session re-renders that entry
 * alone and not every entry of a long list; its markers come from the list.
 */
export const SessionItem = memo(function SessionItem({ id, listMode, active, confirming, renameText, generating, queued }: Props) {
  const store = useAppStoreApi();
  const session = useAppStore(selectSessionIn(listMode === "quick" ? "quickChats" : "workspaceChats", id));
  if (!session) return null;
  const renaming = renameText !== null;

  // While the entry asks or renames, a click on it opens nothing.
  const open = () => {
    if (!confirming && !renaming) store.getState().openSession(listMode, session.id);
  };
  const startRename = (event: MouseEvent) => {
    event.stopPropagation();
    store.getState().startRename(listMode, session.id);
  };
  const askDelete = (event: MouseEvent) => {
    event.stopPropagation();
    store.getState().askDeleteSession(listMode, session.id);
  };
  const onRenameKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      store.getState().commitRename(session.id);
    } else if (event.key === "Escape") {
      event.preventDefault();
      store.getState().cancelRename();
    }
  };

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
            onClick={() => store.getState().cancelDeleteSession()}
          >
            Cancel
          </button>
          <button
            type="button"
            className="history-delete-confirm-delete"
            onClick={() => store.getState().deleteSession(session.id)}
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
              value={renameText}
              onChange={(e) => store.getState().editRenameText(e.target.value)}
              onClick={(e) => e.stopPropagation()}
              onKeyDown={onRenameKey}
              onBlur={() => store.getState().blurRename(session.id)}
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
});
