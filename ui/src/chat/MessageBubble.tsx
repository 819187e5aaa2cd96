import { memo, useLayoutEffect, useRef } from "react";
import { stripEmphasis } from "./cleanModelText";

/**
 * Puts `text` into the element as its one text node. A text that only grows (a streamed answer) has
 * the new part appended to the node: the browser then lays out the lines from the end of the old text
 * on, where replacing the node's text (as React does) lays out the whole answer again on every frame.
 */
export function writeText(element: HTMLElement, text: string): void {
  const node = element.firstChild;
  if (node !== null && node === element.lastChild && node.nodeType === Node.TEXT_NODE) {
    const shown = (node as Text).data;
    if (text.length >= shown.length && text.startsWith(shown)) {
      if (text.length > shown.length) (node as Text).appendData(text.slice(shown.length));
      return;
    }
  }
  element.textContent = text;
}

/**
 * One message's bubble. A streamed delta changes only the last message, so the bubbles of a long
 * history keep their props and are not drawn (or cleaned of emphasis) again.
 */
export const MessageBubble = memo(function MessageBubble({ role, content }: { role: string; content: string }) {
  const ref = useRef<HTMLDivElement>(null);
  const text = role === "assistant" ? stripEmphasis(content) : content;
  useLayoutEffect(() => {
    if (ref.current) writeText(ref.current, text);
  }, [text]);
  return <div ref={ref} className={`message-bubble ${role}`} />;
});
