/** Placeholder for the message list view (see README.md in this folder). */
export function MessageList({ hidden }: { hidden: boolean }) {
  return <div className="messages-area no-scrollbar" hidden={hidden} />;
}
