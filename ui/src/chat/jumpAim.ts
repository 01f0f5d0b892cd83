// A jump to a message from the position bar: the list glides to it for GLIDE_MS, each frame placing
// the message as far from the list's top as the glide has left to go, measured from where the
// message is in that frame. On the way, earlier messages come into the page, placeholders are drawn
// and drawn messages are set aside, and the heights change; since each frame reads the message's
// place afresh, the glide ends with its top at the top of the list (or the list at its end) however
// many frames a busy machine gives it, and it is held there until the message is drawn in full.
// From there the view keeps its place (see viewPlace) as messages near it are drawn. Where the
// person prefers less motion, the list goes at once. The person's own scrolling (wheel, touch,
// keys, a press in the list) ends the jump.
import { useEffect, useRef, type RefObject } from "react";

/** How long a glide lasts, in milliseconds. */
export const GLIDE_MS = 480;
/** How long, past the glide, the message is held at its place while it is still a placeholder or set
 * aside: drawn in full a moment later, its height changes under the view. */
export const HOLD_MS = 2000;

/** Whether the message is drawn in full (not a placeholder, not set aside). */
const drawnInFull = (message: HTMLElement) => !message.classList.contains("deferred") && !message.classList.contains("set-aside");

/** The part of the way done at `progress` (0 to 1) of a glide: slow to leave, slow to arrive. */
export function eased(progress: number): number {
  return progress < 0.5 ? 4 * progress ** 3 : 1 - (2 - 2 * progress) ** 3 / 2;
}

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
  /** Glides to message `index`, which is in the page; `arrived` is told once it is there (not when
   * the person's own scrolling ended the jump). */
  start: (index: number, arrived?: () => void) => void;
  /** Whether a jump is under way. */
  running: () => boolean;
};

/** Jumps within `list`; `moved` is told after each of the jump's own moves of the scroll position. */
export function useJumpAim(list: RefObject<HTMLElement | null>, chat: string | undefined, moved: () => void): JumpAim {
  // The glide's first frame and the message's distance from the list's top then.
  const jump = useRef<{ index: number; frame: number; began?: number; from: number; arrived?: () => void } | null>(null);
  const told = useRef(moved);
  told.current = moved;

  const stop = () => {
    if (jump.current) cancelAnimationFrame(jump.current.frame);
    jump.current = null;
  };
  const land = (held: { arrived?: () => void }) => {
    stop();
    held.arrived?.();
  };
  const step = (now: number) => {
    const held = jump.current;
    const node = list.current;
    const message = held && node?.querySelector<HTMLElement>(`#message-${held.index}`);
    if (!held || !node || !message) {
      stop();
      return;
    }
    const distance = distanceToTop(node, message);
    if (held.began === undefined) {
      held.began = now;
      held.from = distance;
    }
    const progress = prefersReducedMotion() ? 1 : Math.min(1, (now - held.began) / GLIDE_MS);
    // There, and drawn in full (or held long enough): landed.
    const done = drawnInFull(message) || now - held.began > GLIDE_MS + HOLD_MS;
    if (progress === 1 && arrived(node, message)) {
      if (done) land(held);
      else held.frame = requestAnimationFrame(step);
      return;
    }
    const before = node.scrollTop;
    node.scrollTop = before + distance - (1 - eased(progress)) * held.from;
    told.current();
    // Past its time and nowhere left to go (the list cannot take a part of a pixel): as near as it comes.
    if (progress === 1 && node.scrollTop === before && done) {
      land(held);
      return;
    }
    held.frame = requestAnimationFrame(step);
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
    start: (index, arrived) => {
      stop();
      jump.current = { index, frame: requestAnimationFrame(step), from: 0, arrived };
    },
    running: () => jump.current !== null,
  };
}
