import type { ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { selectCurrentSession } from "../app/sessions/sessionSelectors";
import { useAppStore } from "../app/store/appStore";
import { filesOf } from "./attachedFile";
import type { AttachedFile, FileIndexStatus } from "./types";

/** The lowest part of the workspace panel: the current workspace's files and their indexing. */
export function FilesSection() {
  const files = useAppStore(useShallow((s) => filesOf(selectCurrentSession(s))));
  const attachFiles = useAppStore((s) => s.attachFiles);
  return (
    <div className="ws-files-section">
      <div className="ws-files-header">
        <span className="ws-files-label">Files</span>
        <button type="button" className="ws-attach-btn" onClick={() => void attachFiles()}>
          + Attach
        </button>
      </div>
      {files.length > 0 && (
        <div className="ws-files-list">
          {files.map((file) => (
            <FileRow key={file.id} file={file} />
          ))}
        </div>
      )}
    </div>
  );
}

function FileRow({ file }: { file: AttachedFile }) {
  const removeAttachedFile = useAppStore((s) => s.removeAttachedFile);
  // Every status change writes a fresh record, so the row draws again exactly when its own changed.
  const status = useAppStore((s) => s.fileStatuses.get(file.id));
  return (
    <div className="ws-file-item">
      <div className="ws-file-item-top">
        <span className="ws-file-ext">{file.type}</span>
        <span className="ws-file-name" title={file.path}>
          {file.name}
        </span>
        <button type="button" className="ws-file-remove" title="Remove file" onClick={() => removeAttachedFile(file.id)}>
          ×
        </button>
      </div>
      {status && <FileStatusLine status={status} />}
    </div>
  );
}

function Spinning({ label, children }: { label?: string; children?: ReactNode }) {
  return (
    <>
      <div className="ws-file-status ws-file-status--indexing">
        <span className="history-spin ws-file-spin" />
        {label !== undefined && <span className="ws-file-status-label">{label}</span>}
      </div>
      {children}
    </>
  );
}

function FileStatusLine({ status }: { status: FileIndexStatus }) {
  switch (status.status) {
    case "checking_model":
      return <Spinning />;
    case "installing_model":
      return <Spinning label="Installing indexing model…" />;
    case "indexing":
      return <Spinning label={status.indexingStage ?? "Indexing…"} />;
    case "embedding": {
      const { embeddingDone: done, embeddingTotal: total } = status;
      const known = done !== undefined && total !== undefined;
      return (
        <Spinning label={known ? `Embedding ${done} / ${total}` : "Embedding…"}>
          {known && total > 0 && (
            <div className="ws-embed-bar">
              <div className="ws-embed-bar-fill" style={{ width: `${Math.round((done / total) * 100)}%` }} />
            </div>
          )}
        </Spinning>
      );
    }
    case "ready":
      return (
        <div className="ws-file-status ws-file-status--ready" title={`${status.chunkCount} chunks`}>
          {`Ready · ${status.chunkCount} indexed chunks`}
        </div>
      );
    case "no_text":
      return (
        <div className="ws-file-status ws-file-status--failed" title="Couldn't prepare this file. No readable text was found.">
          No readable text found
        </div>
      );
    case "failed":
      return (
        <div className="ws-file-status ws-file-status--failed" title="Could not read file">
          {status.failure === undefined ? "Failed" : `Failed — ${status.failure}`}
        </div>
      );
    case "unavailable":
      return (
        <div
          className="ws-file-status ws-file-status--failed"
          title="Indexing temporarily unavailable — check Ollama is running"
        >
          Indexing temporarily unavailable
        </div>
      );
  }
}
