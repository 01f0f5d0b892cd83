// Following the bottom of the conversation while it grows, until the person scrolls away from it
// or moves the focus away from it.
import { useEffect, useRef, type RefObject } from "react";
import { create } from "zustand";
import { SHOW_IN_LIST, showDistance, wholeInView as inView, type ShowRequest } from "./showInList";
import { listenAll } from "./listenAll";

export const NEAR_BOTTOM_PX = 70;
export const USER_SCROLL_WINDOW_MS = 1500;
const STOP_KEYS = ["Home", "PageUp", "ArrowUp"];

/** Requests to follow again, per chat: a send or a native run raises its chat's count. */
export const useFollowRequests = create<{ counts: Record<string, number> }>()(() => ({ counts: {} }));

export function requestFollow(chat: string): void {
  useFollowRequests.setState((state) => ({ counts: { ...state.counts, [chat]: (state.counts[chat] ?? 0) + 1 } }));
}

const distanceFromBottom = (node: HTMLElement) => node.scrollHeight - node.scrollTop - node.clientHeight;
const prefersReducedMotion = () =>
  typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

export type FollowBottom = {
  /** Stops following (for jumps to a message). While `hold` returns true (the jump runs), the list's
   * own scrolling near the bottom does not start it again. */
  stop: (hold?: () => boolean) => void;
  /** Whether the list follows its bottom now. */
  following: () => boolean;
};

/**
 * Keeps `list` at its bottom while following. `history` is the box whose size changes as content
 * arrives; `changes` lists the counts whose change scrolls down. While `resting` (an empty chat's
 * welcome, read from its top) the list is kept at its top instead. `moved` is told after each of
 * its own moves of a list it no longer follows (a control brought into view).
 */
export function useFollowBottom(
  list: RefObject<HTMLElement | null>,
  history: RefObject<HTMLElement | null>,
  chat: string | undefined,
  changes: unknown[],
  resting = false,
  moved?: () => void,
): FollowBottom {
  const following = useRef(true);
  const hold = useRef<(() => boolean) | undefined>(undefined);
  const lastGesture = useRef(-Infinity);
  const request = useFollowRequests((state) => (chat ? state.counts[chat] ?? 0 : 0));
  const rest = useRef(resting);
  rest.current = resting;
  const told = useRef(moved);
  told.current = moved;

  const scrollDown = () => {
    const node = list.current;
    if (node && following.current) node.scrollTop = rest.current ? 0 : node.scrollHeight;
  };
  const toBottom = () => requestAnimationFrame(scrollDown);

  useEffect(() => {
    following.current = true;
    toBottom();
  }, [chat, request]);

  useEffect(() => {
    if (following.current) toBottom();
  }, changes);

  useEffect(() => {
    const node = list.current;
    const box = history.current;
    if (!node) return;
    // The person's hand on the list: a press (held while a scrollbar is dragged or text selected),
    // and the moves that scroll it (wheel, touch, keys), each counting for a moment after. A press
    // that is over (a button clicked) makes no later scroll the person's.
    let pressing = false;
    let lastScrolling = -Infinity;
    // What the person's last press or key went to: a section the person opens has its summary there.
    let lastTarget: EventTarget | null = null;
    const gesture = () => {
      lastGesture.current = performance.now();
    };
    const scrolling = () => {
      gesture();
      lastScrolling = lastGesture.current;
    };
    const onPress = (event: PointerEvent) => {
      gesture();
      pressing = true;
      lastTarget = event.target;
    };
    const onRelease = (event: PointerEvent) => {
      if (event.type !== "pointermove" || event.buttons === 0) pressing = false;
    };
    const onWheel = (event: WheelEvent) => {
      scrolling();
      if (event.deltaY < 0) following.current = false;
    };
    const onKey = (event: KeyboardEvent) => {
      lastTarget = event.target;
      if (STOP_KEYS.includes(event.key)) {
        scrolling();
        following.current = false;
      } else if (event.key === "End") {
        following.current = true;
      }
    };
    const byPerson = () => pressing || performance.now() - lastScrolling <= USER_SCROLL_WINDOW_MS;
    // Moved away by the page, not the person: a message redrawn whole (the engine lays out the
    // list between taking its old content out and putting the new in) pulls the list up without
    // changing the history's size. Back to the bottom at once, however little it moved: a list left
    // a line above its bottom drops that line at the next change, under a pointer about to press.
    const backToBottom = () => {
      if (following.current && !byPerson() && distanceFromBottom(node) >= 1) scrollDown();
    };
    const onScroll = () => {
      if (following.current && !byPerson()) backToBottom();
      else if (distanceFromBottom(node) < NEAR_BOTTOM_PX) {
        // Back near the bottom: following starts again, unless a jump to a message holds it off.
        if (!hold.current?.()) following.current = true;
      } else if (byPerson()) following.current = false;
    };
    // A control of the list taking the keyboard's focus out of sight (Tab from the heading reaches
    // the first control in the page, far above the end): the person went there. Following stops,
    // so that the list is not pulled back to its bottom, and the control is brought into view. A
    // control focused by a press of the pointer stays where it is: moved from under the pointer,
    // it would lose the press.
    const onFocus = (event: FocusEvent) => {
      const target = event.target;
      if (!(target instanceof Element) || target === node || !target.matches(":focus-visible") || inView(node, target)) return;
      following.current = false;
      target.scrollIntoView?.({ block: "center" });
      told.current?.();
    };
    // A control asking to be shown (the approval still waiting once the ones in view are decided):
    // the list goes there at once and stays, instead of being pulled back to its bottom.
    const onShow = (event: Event) => {
      const distance = showDistance(node, (event as CustomEvent<ShowRequest>).detail);
      if (distance === 0) return;
      following.current = false;
      node.scrollTop += distance;
      told.current?.();
    };
    const onToggle = (event: Event) => {
      const section = event.target;
      // Sections drawn open from the start announce themselves too; only the person's opening counts:
      // a press or key on the section's own summary just now (a press elsewhere a moment before a
      // new turn's sections are drawn open is not one).
      if (!(section instanceof HTMLDetailsElement) || !section.open) return;
      if (performance.now() - lastGesture.current > USER_SCROLL_WINDOW_MS) return;
      const summary = section.querySelector(":scope > summary");
      if (!summary || !(lastTarget instanceof Node) || !summary.contains(lastTarget)) return;
      following.current = false;
      requestAnimationFrame(() => {
        const below = section.getBoundingClientRect().bottom - node.getBoundingClientRect().bottom;
        // A glide goes on past this call, within the moment the press on the summary counts for.
        if (below > 0) node.scrollBy({ top: below + 12, behavior: prefersReducedMotion() ? "auto" : "smooth" });
        told.current?.();
      });
    };
    const unlisten = listenAll([
      [node, "wheel", onWheel, { passive: true }],
      [node, "touchmove", scrolling, { passive: true }],
      [node, "pointerdown", onPress],
      ...(["pointerup", "pointercancel", "pointermove"] as const).map((type) => [window, type, onRelease, { capture: true, passive: true }] as const),
      [node, "keydown", onKey],
      [node, "scroll", onScroll],
      [node, "focusin", onFocus],
      [node, "toggle", onToggle, { capture: true }],
      [node, SHOW_IN_LIST, onShow],
    ]);
    let observer: ResizeObserver | undefined;
    if (typeof ResizeObserver !== "undefined") {
      // Size changes are reported during the frame's rendering, after layout and before painting:
      // scrolling right there shows the grown history already at its bottom, painted once, instead
      // of painting it where it was and again a frame later. The list's own box counts too: it
      // shrinks when the controls under it grow as a turn ends, and changes with the column.
      observer = new ResizeObserver(scrollDown);
      observer.observe(node);
      if (box) observer.observe(box);
    }
    // Put right as the change is made, before the next event is handled: a press arriving before
    // the next frame finds the list where the person saw it.
    const changes = typeof MutationObserver !== "undefined" && box ? new MutationObserver(backToBottom) : undefined;
    if (box) changes?.observe(box, { childList: true, subtree: true });
    return () => {
      unlisten();
      observer?.disconnect();
      changes?.disconnect();
    };
  }, [list, history]);

  return {
    stop: (holding) => {
      following.current = false;
      hold.current = holding;
    },
    following: () => following.current,
  };
}
