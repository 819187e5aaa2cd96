import { useEffect, useRef, type RefObject, type TouchEvent, type WheelEvent } from "react";
import type { ChatMsg } from "../app/sessions/chatSession";
import type { AppStore } from "../app/store/appStore";

/** Closer to the bottom than this, the list follows the answer (unless the user is leaving it). */
const STICK_DISTANCE_PX = 80;

/** Keys with which the engine scrolls the list up when it has the keyboard. */
const scrollsUp = (event: KeyboardEvent) =>
  event.key === "ArrowUp" || event.key === "PageUp" || event.key === "Home" || (event.key === " " && event.shiftKey);

const isEditable = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));

// Whether the list keeps to the bottom of the answer. No view draws it, so it is not page state: the
// list's scrolling reads and changes it here, and a send turns it on again. It lives as long as the
// store whose list it steers, so a list drawn anew finds it as it was left.
const followingByStore = new WeakMap<AppStore, { current: boolean }>();

export function followingOf(store: AppStore): { current: boolean } {
  let following = followingByStore.get(store);
  if (!following) {
    following = { current: true };
    followingByStore.set(store, following);
  }
  return following;
}

export interface FollowAnswerInput {
  sessionId: string | undefined;
  messages: readonly ChatMsg[];
  generating: boolean;
  stickToBottom: { current: boolean };
  messagesAreaRef: RefObject<HTMLDivElement | null>;
  messagesEndRef: RefObject<HTMLDivElement | null>;
}

/**
 * Keeps the list at the bottom while `stickToBottom` holds, and decides when it holds.
 *
 * The engine animates wheel and key scrolling: the first scroll events of a gesture up can still be
 * close to the bottom, and the next piece of an answer would pull the view back before the user got
 * anywhere. So the gesture itself stops following, as it starts: a wheel turned up, a key that scrolls
 * up while the list has the keyboard, a finger dragging the content down. Following then waits until
 * the list moves down again and comes near the bottom. Without such a gesture the position decides,
 * as the scroll events tell it or, while one is still to come, as the list is found when the answer
 * grows: farther than STICK_DISTANCE_PX from the bottom stops following. Smaller moves up are not
 * read as the user's: the engine's own animation can end a step short of where following put it.
 */
export function useFollowAnswer({ sessionId, messages, generating, stickToBottom, messagesAreaRef, messagesEndRef }: FollowAnswerInput) {
  // The list's offset as last seen, by a scroll event or by following, and the session it showed.
  const lastSeen = useRef<{ sessionId: string | undefined; top: number }>({ sessionId: undefined, top: 0 });
  // The user has started a gesture up and the list has not moved down since.
  const leaving = useRef(false);
  const touchY = useRef<number | null>(null);

  const stopIfScrollable = () => {
    const area = messagesAreaRef.current;
    if (!area || area.scrollTop <= 0) return;
    stickToBottom.current = false;
    leaving.current = true;
  };

  useEffect(() => {
    if (!stickToBottom.current) return;
    const area = messagesAreaRef.current;
    if (!(generating && area)) {
      messagesEndRef.current?.scrollIntoView?.({ behavior: "smooth" });
      return;
    }
    // Moved away from where the list last was, with its scroll event still to come. (A hidden list
    // has no offset to read.)
    const seen = lastSeen.current;
    if (seen.sessionId === sessionId && area.clientHeight > 0 && seen.top - area.scrollTop >= STICK_DISTANCE_PX) {
      stickToBottom.current = false;
      return;
    }
    // A streamed answer is followed at once: a smooth scroll started on every frame restarts its
    // animation each time and costs the page more than drawing the answer does.
    area.scrollTop = area.scrollHeight;
    lastSeen.current = { sessionId, top: area.scrollTop };
    leaving.current = false;
  }, [sessionId, messages, generating, stickToBottom, messagesAreaRef, messagesEndRef]);

  useEffect(() => {
    // The engine scrolls with the keys the element last pressed, or the focused one, sits in.
    let pressedInList = false;
    const onPointerDown = (event: PointerEvent) => {
      pressedInList = messagesAreaRef.current?.contains(event.target as Node) ?? false;
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const area = messagesAreaRef.current;
      if (!area || !scrollsUp(event) || isEditable(event.target)) return;
      const target = event.target as Node;
      const listHasKeys = area.contains(target) || ((target === document.body || target === document.documentElement) && pressedInList);
      if (listHasKeys) stopIfScrollable();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKeyDown, true);
    };
  }, [messagesAreaRef]);

  return {
    onScroll() {
      const area = messagesAreaRef.current;
      if (!area) return;
      const top = area.scrollTop;
      if (top > lastSeen.current.top) leaving.current = false;
      lastSeen.current = { sessionId, top };
      const distance = area.scrollHeight - top - area.clientHeight;
      stickToBottom.current = !leaving.current && distance < STICK_DISTANCE_PX;
    },
    onWheel(event: WheelEvent) {
      if (event.deltaY < 0 && !event.ctrlKey) stopIfScrollable();
    },
    onTouchStart(event: TouchEvent) {
      touchY.current = event.touches[0]?.clientY ?? null;
    },
    onTouchMove(event: TouchEvent) {
      const y = event.touches[0]?.clientY;
      if (touchY.current !== null && y !== undefined && y > touchY.current) stopIfScrollable();
    },
  };
}
