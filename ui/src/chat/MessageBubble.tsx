import { memo, useLayoutEffect, useRef } from "react";
import { stripEmphasis } from "./cleanModelText";

/**
 * How much answer text one block holds. A text that only grows (a streamed answer) has the new part
 * appended to its last block: the browser then lays out again only that block, where one text of
 * any length (as React would put it) is laid out whole on every frame, which for megabytes of text,
 * and above all for one long unbroken word, takes seconds. A block ends after a line break once it
 * is this long, or at twice this length when no line break comes, so that an answer of ordinary
 * lines looks the same cut into blocks.
 */
export const TEXT_BLOCK_LENGTH = 16_384;

// The text each element was last given, and the blocks it was cut into.
const writtenText = new WeakMap<HTMLElement, string>();
const textBlocks = new WeakSet<Node>();

/** The text node that takes what is appended next: the element's own, or the one of its last block. */
function lastBlockText(element: HTMLElement): Text | null {
  const last = element.lastChild;
  if (last === null) return null;
  if (last.nodeType === Node.TEXT_NODE) return last === element.firstChild ? (last as Text) : null;
  const text = last.firstChild;
  return textBlocks.has(last) && text !== null && text.nodeType === Node.TEXT_NODE ? (text as Text) : null;
}

/** The first block is the element's own text node; later ones are blocks of their own. */
function newBlock(element: HTMLElement): Text {
  const text = document.createTextNode("");
  if (element.firstChild === null) {
    element.append(text);
  } else {
    const block = document.createElement("div");
    block.append(text);
    textBlocks.add(block);
    element.append(block);
  }
  return text;
}

/** Where a block of `length` characters that must end within `rest` ends, never inside a surrogate pair. */
function blockEnd(rest: string, room: number, reach: number): number | null {
  const lineEnd = rest.indexOf("\n", Math.max(0, room));
  if (lineEnd >= 0 && lineEnd < reach) return lineEnd + 1;
  if (rest.length <= reach) return null;
  const end = Math.max(0, reach);
  const code = rest.charCodeAt(end - 1);
  return end > 0 && code >= 0xd800 && code <= 0xdbff ? end - 1 : end;
}

function appendText(element: HTMLElement, added: string): void {
  if (added === "") return;
  let node = lastBlockText(element) ?? newBlock(element);
  let rest = added;
  while (rest !== "") {
    const room = TEXT_BLOCK_LENGTH - node.length;
    const end = rest.length <= room ? null : blockEnd(rest, room, 2 * TEXT_BLOCK_LENGTH - node.length);
    if (end === null) {
      node.appendData(rest);
      return;
    }
    node.appendData(rest.slice(0, end));
    rest = rest.slice(end);
    node = newBlock(element);
  }
}

/**
 * Puts `text` into the element, cut into blocks of TEXT_BLOCK_LENGTH (one text node while it is
 * shorter). A text that only grows has just its new part appended; any other text replaces the
 * element's content.
 */
export function writeText(element: HTMLElement, text: string): void {
  const shown = writtenText.get(element);
  writtenText.set(element, text);
  if (shown !== undefined && text.startsWith(shown) && lastBlockText(element) !== null) {
    appendText(element, text.slice(shown.length));
    return;
  }
  element.replaceChildren();
  appendText(element, text);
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
