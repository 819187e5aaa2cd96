/** Placeholder for the document editor view (see README.md in this folder). */
export function DocumentEditor() {
  return <div className="doc-editor-area" />;
}
