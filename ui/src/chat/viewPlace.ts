// The view keeps its place while what lies above it changes height: placeholders drawn as messages,
// drawn messages set aside or brought back, earlier messages put into the page, pictures loaded. The
// message at the top of the view is its anchor, held at its distance from the view's top: wherever
// the changes move it in the list's content, the scroll position follows it before the change is
// painted. Changes below the anchor, or inside it, move nothing. Only scrolling on purpose (the
// person's, with a hand on the list; a jump's or the list's other own moves, told through `moved`)
// chooses the anchor again, so rounding never drifts the view while it stays. Any other change of
// the scroll position is no one's scrolling, and the anchor is brought back: the engine pulling the
// position in with the list's end as a change shrank the content under a view there, or moving it
// by itself as messages near the view are drawn again.
import { useCallback, useEffect, useMemo, useRef, type RefObject } from "react";
import { watchHand } from "./listHand";

type Anchor = { chat: string | undefined; id: string; offset: number };
/** What asks for the place to be kept: a change of the content, a scroll of the list, or a move on
 * purpose (`moved`). */
type Cause = "change" | "scroll" | "moved";

/** Whether `node` is a message of the list (drawn, set aside or a placeholder): the elements whose
 * ids stay the same as they are drawn again. */
const isMessage = (node: Element) => node.tagName === "ARTICLE" && node.id.startsWith("message-");

/** How far `node`'s top lies below the view's top, in pixels (negative above it). */
const fromViewTop = (list: HTMLElement, node: Element) => node.getBoundingClientRect().top - list.getBoundingClientRect().top;

/** The message at the top of the view: the first that shows more than a pixel in it (the history's
 * children stand one below another), else the last message above it. */
export function messageAtTop(list: HTMLElement, history: HTMLElement): Element | null {
  const items = history.children;
  const top = list.getBoundingClientRect().top + 1;
  let low = 0;
  let high = items.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (items[middle].getBoundingClientRect().bottom > top) high = middle;
    else low = middle + 1;
  }
  for (let at = low; at < items.length; ++at) if (isMessage(items[at])) return items[at];
  for (let at = low - 1; at >= 0; --at) if (isMessage(items[at])) return items[at];
  return null;
}

export type ViewPlace = {
  /** Called after a change of the content was made (in the same task, before anything reads the
   * layout): the anchor is brought back to its place at once. */
  keep: () => void;
  /** Called after the list was scrolled on purpose (a jump's move, a control brought into view): the
   * anchor is chosen again. */
  moved: () => void;
};

/**
 * Keeps the place of the view of `list`, whose content is `history`, while `following` (the list
 * held at its bottom) returns false. A change it is not told of is caught as the history's size
 * changes; the person's scrolling as the list scrolls with the person's hand on it.
 */
export function useViewPlace(
  list: RefObject<HTMLElement | null>,
  history: RefObject<HTMLElement | null>,
  chat: string | undefined,
  following: () => boolean,
): ViewPlace {
  const anchor = useRef<Anchor | null>(null);
  // The scroll position as this left it: another one means the list was scrolled since.
  const lastTop = useRef(Number.NaN);
  const shown = useRef(chat);
  shown.current = chat;
  // Whether the person's hand is on the list, while it is watched.
  const handOn = useRef<() => boolean>(() => false);
  const keep = useRef((_cause: Cause) => {});
  keep.current = (cause) => {
    const node = list.current;
    const box = history.current;
    if (!node || !box || following()) {
      anchor.current = null;
      return;
    }
    const held = anchor.current?.chat === shown.current ? anchor.current : null;
    // Pulled up to the list's end as the content shrank under the view: no one scrolled, even with a
    // hand on the list (a person scrolling up leaves the end).
    const pulledIn = cause === "change" && node.scrollTop < lastTop.current && node.scrollTop >= node.scrollHeight - node.clientHeight - 0.5;
    const onPurpose = cause === "moved" || (!pulledIn && handOn.current());
    const scrolled = onPurpose && node.scrollTop !== lastTop.current;
    const element = held && box.querySelector(`#${held.id}`);
    if (held && element) {
      // Scrolled by `node.scrollTop - lastTop`: the anchor is wanted that much higher in the view.
      const wanted = held.offset - (scrolled ? node.scrollTop - lastTop.current : 0);
      const shift = fromViewTop(node, element) - wanted;
      if (Math.abs(shift) >= 0.5) node.scrollTop += shift;
    }
    lastTop.current = node.scrollTop;
    if (held && element && !scrolled) return;
    const top = messageAtTop(node, box);
    anchor.current = top ? { chat: shown.current, id: top.id, offset: fromViewTop(node, top) } : null;
  };

  useEffect(() => {
    const node = list.current;
    const box = history.current;
    if (!node) return;
    const hand = watchHand(node);
    handOn.current = hand.onList;
    const onScroll = () => keep.current("scroll");
    const onChange = () => keep.current("change");
    node.addEventListener("scroll", onScroll, { passive: true });
    let observer: ResizeObserver | undefined;
    if (typeof ResizeObserver !== "undefined" && box) {
      // Reported after layout and before painting: the view is painted in its place.
      observer = new ResizeObserver(onChange);
      observer.observe(box);
    }
    return () => {
      hand.stop();
      handOn.current = () => false;
      node.removeEventListener("scroll", onScroll);
      observer?.disconnect();
    };
  }, [list, history]);

  const kept = useCallback(() => keep.current("change"), []);
  const moved = useCallback(() => keep.current("moved"), []);
  return useMemo(() => ({ keep: kept, moved }), [kept, moved]);
}
