/** Placeholder for the documents area view (see README.md in this folder). */
export function DocumentsArea() {
  return <div className="docs-focus-area no-scrollbar" />;
}
