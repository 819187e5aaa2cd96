import { useCallback, useRef, type PointerEvent as ReactPointerEvent } from "react";

interface ChipDrag {
  active: boolean;
  fromIdx: number;
  toIdx: number;
  startX: number;
  startY: number;
  pointerId: number;
}

export interface ChipHandlers {
  onPointerDown(event: ReactPointerEvent<HTMLElement>): void;
  onPointerMove(event: ReactPointerEvent<HTMLElement>): void;
  onPointerUp(event: ReactPointerEvent<HTMLElement>): void;
  onPointerCancel(event: ReactPointerEvent<HTMLElement>): void;
  "data-chip-index": number;
}

const DRAG_START_PX = 5;
const FALLBACK_PX = 15;

/** The chips a chip may be dropped on: those of its list (the nearest element marked as one). */
function chipsAround(chip: HTMLElement): HTMLElement[] {
  const list = chip.closest("[data-chip-list]") ?? chip.parentElement;
  return list ? [...list.querySelectorAll<HTMLElement>(".ai-edit-chip[data-chip-index]")] : [];
}

const indexOf = (chip: Element) => Number(chip.getAttribute("data-chip-index"));

function centre(el: HTMLElement) {
  const rect = el.getBoundingClientRect();
  return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
}

function clearMarks(chips: HTMLElement[]) {
  for (const chip of chips) {
    chip.classList.remove("is-dragging", "drag-target");
    chip.style.transform = "";
    chip.style.transition = "";
  }
}

/** Where a drag that ended over its own chip goes: the neighbour or the nearest chip in its direction. */
function fallbackTarget(chip: HTMLElement, chips: HTMLElement[], from: number, dx: number, dy: number): number {
  const last = chips.length === 0 ? from : Math.max(...chips.map(indexOf));
  const first = chips.length === 0 ? from : Math.min(...chips.map(indexOf));
  if (Math.abs(dx) >= Math.abs(dy) && Math.abs(dx) >= FALLBACK_PX) {
    return dx < 0 ? Math.max(first, from - 1) : Math.min(last, from + 1);
  }
  if (Math.abs(dy) > Math.abs(dx) && Math.abs(dy) >= FALLBACK_PX) {
    const own = centre(chip);
    let best: { index: number; score: number } | null = null;
    for (const other of chips) {
      if (other === chip) continue;
      const c = centre(other);
      const inDirection = dy < 0 ? c.y < own.y - 4 : c.y > own.y + 4;
      if (!inDirection) continue;
      const score = Math.abs(c.x - own.x) + 0.3 * Math.abs(c.y - own.y);
      if (!best || score < best.score) best = { index: indexOf(other), score };
    }
    return best ? best.index : from;
  }
  return from;
}

/**
 * Pointer handlers that let the user reorder preset chips by dragging; a press that never moves 5 px
 * is a click. Shared by the composer's chips, the prompts manager and the AI-edit panel.
 */
export function usePresetChipDrag(reorderPreset: (from: number, to: number) => void) {
  const chipDrag = useRef<ChipDrag | null>(null);

  const chipHandlers = useCallback(
    (position: number, onClick: () => void, verticalOnly: boolean): ChipHandlers => ({
      "data-chip-index": position,
      onPointerDown(event) {
        if ((event.target as HTMLElement).closest(".ai-edit-chip-delete")) return;
        event.currentTarget.setPointerCapture?.(event.pointerId);
        chipDrag.current = {
          active: false,
          fromIdx: position,
          toIdx: position,
          startX: event.clientX,
          startY: event.clientY,
          pointerId: event.pointerId,
        };
      },
      onPointerMove(event) {
        const drag = chipDrag.current;
        if (!drag || drag.pointerId !== event.pointerId) return;
        const dx = event.clientX - drag.startX;
        const dy = event.clientY - drag.startY;
        if (!drag.active && dx * dx + dy * dy < DRAG_START_PX * DRAG_START_PX) return;
        drag.active = true;
        const chip = event.currentTarget;
        const x = verticalOnly ? 0 : Math.max(-30, Math.min(30, dx * 0.5));
        const y = Math.max(-20, Math.min(20, dy * 0.4)) - 1;
        chip.classList.add("is-dragging");
        chip.style.transition = "opacity 0.12s, box-shadow 0.12s";
        chip.style.transform = `translate(${x}px, ${y}px) scale(0.95)`;
        const under = document.elementFromPoint?.(event.clientX, event.clientY)?.closest<HTMLElement>(".ai-edit-chip[data-chip-index]");
        const chips = chipsAround(chip);
        if (under && chips.includes(under)) drag.toIdx = indexOf(under);
        for (const other of chips) {
          other.classList.toggle("drag-target", other !== chip && indexOf(other) === drag.toIdx);
        }
      },
      onPointerUp(event) {
        const drag = chipDrag.current;
        if (!drag || drag.pointerId !== event.pointerId) return;
        const chip = event.currentTarget;
        const chips = chipsAround(chip);
        clearMarks(chips);
        chipDrag.current = null;
        if (!drag.active) {
          onClick();
          return;
        }
        let target = drag.toIdx;
        if (target === drag.fromIdx) {
          target = fallbackTarget(chip, chips, drag.fromIdx, event.clientX - drag.startX, event.clientY - drag.startY);
        }
        if (target !== drag.fromIdx) {
          reorderPreset(drag.fromIdx, target);
        }
      },
      onPointerCancel(event) {
        const drag = chipDrag.current;
        if (!drag || drag.pointerId !== event.pointerId) return;
        clearMarks(chipsAround(event.currentTarget));
        chipDrag.current = null;
      },
    }),
    [reorderPreset],
  );
  /** Whether a chip drag is under way, so a hover preview does not open during it. */
  const isDragging = useCallback(() => chipDrag.current?.active === true, []);
  return { chipHandlers, isDragging };
}
