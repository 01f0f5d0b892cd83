// The approval cards at the end of a list whose content fits its view, held in their place while
// they wait. Following its bottom holds them once the content overflows: what grows above them
// pushes older content up. While it fits there is nothing to scroll, and the work log growing above
// the cards (a decided write shown done) would push them down under a pointer aiming at one. So the
// free space under the content is made part of the history (padding at its bottom) while cards wait
// there: content growing above them then overflows, and the list, at its bottom, keeps them where
// they stood. Nothing moves as the space is added, below everything drawn.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

const pixels = (value: string) => Number.parseFloat(value) || 0;

/**
 * While `waiting` (approval cards stand at the list's end) and the list follows its bottom, keeps
 * `history` at least as tall as the view of `list`. The space added is not taken back as the content
 * grows; it is measured again when the view changes size, and taken away once nothing waits or
 * another chat is shown.
 */
export function useWaitingEnd(
  list: RefObject<HTMLElement | null>,
  history: RefObject<HTMLElement | null>,
  chat: string | undefined,
  waiting: boolean,
  following: () => boolean,
): void {
  // The height of the list's view when the space was last measured.
  const view = useRef(Number.NaN);
  const fill = useRef(() => {});
  fill.current = () => {
    const node = list.current;
    const box = history.current;
    if (!node || !box || !waiting || !following()) return;
    const style = getComputedStyle(node);
    const inner = node.clientHeight - pixels(style.paddingTop) - pixels(style.paddingBottom);
    const added = pixels(box.style.paddingBottom);
    // The view changed size: what fits is measured afresh, from the content alone.
    const base = inner === view.current ? added : 0;
    view.current = inner;
    const wanted = Math.max(base, added + inner - box.offsetHeight);
    if (Math.abs(wanted - added) >= 0.5) box.style.paddingBottom = wanted > 0 ? `${wanted}px` : "";
  };

  // At each drawing: the cards just drawn, or content changed, before anything is painted.
  useLayoutEffect(() => fill.current());

  useEffect(() => {
    const node = list.current;
    const box = history.current;
    if (!waiting || !node || !box) return;
    // Changes no drawing made (a section opened, a picture loaded) and the view's own size.
    const observer = typeof ResizeObserver !== "undefined" ? new ResizeObserver(() => fill.current()) : undefined;
    observer?.observe(node);
    observer?.observe(box);
    return () => {
      observer?.disconnect();
      box.style.paddingBottom = "";
      view.current = Number.NaN;
    };
  }, [list, history, chat, waiting]);
}
