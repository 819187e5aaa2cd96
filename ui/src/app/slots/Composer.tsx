/** Placeholder for the composer view (see README.md in this folder). */
export function Composer({ hidden }: { hidden: boolean }) {
  return <div className="chat-composer" hidden={hidden} />;
}
