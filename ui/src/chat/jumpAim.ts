// A jump to a message from the position bar: a smooth scroll that ends with the message's top at
// the top of the list. On the way, earlier messages come into the page and placeholders are drawn;
// the list keeps the view's place as they do, which leaves a smooth scroll aimed at where the
// message stood before (or stops it). While a jump runs, each such correction aims it again, and
// once the list is still, a message not yet at the top is aimed at once more. A jump that arrived
// still watches for a few moments of stillness, since messages drawn as they came near may move
// it after it came to rest. The person's own scrolling (wheel, touch, keys, a press in the list)
// ends the jump.
import { useEffect, useRef, type RefObject } from "react";

/** Frames without a scroll after which the list counts as still. */
export const STILL_FRAMES = 8;
/** Aims after the list came to rest short of the message, before the jump gives up. */
export const AIM_ATTEMPTS = 12;
/** Times in a row the list must be found still with the message at its top before the jump ends. */
export const ARRIVALS_TO_END = 3;

const prefersReducedMotion = () =>
  typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

/** How far the message's top lies below the list's top, in pixels (negative above it). */
export function distanceToTop(list: HTMLElement, node: HTMLElement): number {
  return node.getBoundingClientRect().top - list.getBoundingClientRect().top;
}

/** Whether the list has come as near to showing the message at its top as it can: there, or
 * stopped by its own end. */
export function arrived(list: HTMLElement, node: HTMLElement): boolean {
  const distance = distanceToTop(list, node);
  if (Math.abs(distance) <= 1) return true;
  if (distance > 0) return list.scrollHeight - list.scrollTop - list.clientHeight <= 1;
  return list.scrollTop <= 0;
}

export type JumpAim = {
  /** Scrolls to message `index`, which is in the page. */
  start: (index: number) => void;
  /** The list has just moved its scroll position to keep the view's place. */
  placeKept: () => void;
};

export function useJumpAim(list: RefObject<HTMLElement | null>, chat: string | undefined): JumpAim {
  const jump = useRef<{ index: number; attempts: number; arrivals: number; frame: number; still: number; at: number } | null>(null);

  const target = () => {
    const index = jump.current?.index;
    return index === undefined ? null : (list.current?.querySelector<HTMLElement>(`#message-${index}`) ?? null);
  };
  const stop = () => {
    if (jump.current) cancelAnimationFrame(jump.current.frame);
    jump.current = null;
  };
  const aim = () => target()?.scrollIntoView({ behavior: prefersReducedMotion() ? "auto" : "smooth", block: "start" });
  // Each frame: once the list has not moved for STILL_FRAMES frames, the jump ends there if the
  // message has been found at the top ARRIVALS_TO_END times in a row, else it is aimed at again.
  const watch = () => {
    const held = jump.current;
    const node = list.current;
    if (!held || !node) return;
    if (node.scrollTop !== held.at) {
      held.at = node.scrollTop;
      held.still = 0;
    } else {
      held.still += 1;
    }
    if (held.still >= STILL_FRAMES) {
      const message = target();
      held.still = 0;
      held.arrivals = message && arrived(node, message) ? held.arrivals + 1 : 0;
      if (!message || held.arrivals >= ARRIVALS_TO_END || (held.arrivals === 0 && held.attempts >= AIM_ATTEMPTS)) {
        stop();
        return;
      }
      if (held.arrivals === 0) {
        held.attempts += 1;
        aim();
      }
    }
    held.frame = requestAnimationFrame(watch);
  };

  useEffect(() => {
    const node = list.current;
    if (!node) return;
    node.addEventListener("wheel", stop, { passive: true });
    node.addEventListener("touchmove", stop, { passive: true });
    node.addEventListener("pointerdown", stop);
    node.addEventListener("keydown", stop);
    return () => {
      node.removeEventListener("wheel", stop);
      node.removeEventListener("touchmove", stop);
      node.removeEventListener("pointerdown", stop);
      node.removeEventListener("keydown", stop);
      stop();
    };
  }, [list, chat]);

  return {
    start: (index) => {
      stop();
      jump.current = { index, attempts: 0, arrivals: 0, frame: 0, still: 0, at: Number.NaN };
      aim();
      jump.current.frame = requestAnimationFrame(watch);
    },
    placeKept: () => {
      if (jump.current) aim();
    },
  };
}
