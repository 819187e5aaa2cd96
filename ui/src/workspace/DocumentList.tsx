import { useAppStore } from "../app/store/appStore";
import { documentKindLabel } from "./documents";
import { ExportMenu } from "./ExportMenu";
import type { WorkspaceDocument } from "./types";
import { selectDocument } from "./workspaceSelectors";

/** The documents in the order they were made, each unfolding to its text. */
export function DocumentList() {
  const ids = useAppStore((s) => s.documentsStore.documents.map((d) => d.id).join("\n"));
  if (ids === "") return null;
  const list = ids.split("\n");
  return (
    <section className="docs-focus-section docs-focus-section--documents">
      <div className="docs-focus-section-header">
        <span className="docs-focus-section-label">Documents</span>
        <span className="docs-focus-section-count">{list.length}</span>
      </div>
      <div className="docs-focus-documents-list">
        {list.map((id) => (
          <DocumentRow key={id} id={id} />
        ))}
      </div>
    </section>
  );
}

function DocumentRow({ id }: { id: string }) {
  const document = useAppStore(selectDocument(id));
  const expanded = useAppStore((s) => s.expandedDocumentId === id);
  const error = useAppStore((s) => s.exportErrors[id]);
  const toggleExpanded = useAppStore((s) => s.toggleDocumentExpanded);
  const openEditor = useAppStore((s) => s.openDocumentEditor);
  const openWithAiEdit = useAppStore((s) => s.openDocumentWithAiEdit);
  const remove = useAppStore((s) => s.deleteDocument);
  if (!document) return null;
  const aiDraft = document.docKind === "ai_derived";
  return (
    <div className="docs-focus-document">
      <div className="docs-focus-document-header" onClick={() => toggleExpanded(id)}>
        <span className="docs-focus-document-title">{document.title}</span>
        <span className={aiDraft ? "ws-document-ai-badge" : "ws-document-count"}>{documentKindLabel(document)}</span>
        <div className="docs-focus-document-actions" onClick={(event) => event.stopPropagation()}>
          <button className="docs-focus-edit-btn" onClick={() => openEditor(id)}>
            Edit
          </button>
          <button className="docs-focus-ai-edit-btn" onClick={() => openWithAiEdit(id)}>
            ✦ AI
          </button>
          <ExportMenu id={id} />
          <button className="ws-block-delete" title="Delete document" onClick={() => remove(id)}>
            ×
          </button>
        </div>
      </div>
      {error && (
        <div className="docs-focus-export-error" role="status">
          {error}
        </div>
      )}
      {expanded && <DocumentText document={document} />}
    </div>
  );
}

function DocumentText({ document }: { document: WorkspaceDocument }) {
  if (typeof document.body === "string") {
    return (
      <div className="docs-focus-document-sections">
        <div className="ws-doc-section-content">{document.body}</div>
      </div>
    );
  }
  return (
    <div className="docs-focus-document-sections">
      {(document.sections ?? []).map((section) => (
        <div key={section.id}>
          {section.title !== "" && <div className="ws-doc-section-title">{section.title}</div>}
          <div className="ws-doc-section-content">{section.content}</div>
        </div>
      ))}
    </div>
  );
}
