// The composer's text box grows with what it shows, up to BOX_MAX_PX: its text, or while empty a
// placeholder that wraps, shown whole (the placeholder of a turn under way, which tells how the box
// works meanwhile; the idle one keeps one line, cut when the box is narrow, so that an empty chat's
// welcome keeps its room). The box is measured at its natural height only when it may have to change: that height lays
// out the column around it, a long conversation with it, which text added at the end of a box that
// still holds it never needs.
import { useLayoutEffect, useRef, type RefObject } from "react";

export const BOX_MAX_PX = 110;

/** Gives the box the height of what it shows, up to BOX_MAX_PX: its text, else `wrapped`, the
 * placeholder it shows wrapped, if any. */
export function fitBox(node: HTMLTextAreaElement, wrapped: string): void {
  node.style.height = "auto";
  let height = node.scrollHeight;
  if (!node.value && wrapped) {
    // The placeholder is laid out apart from the text: measured as the text, then the box is emptied
    // again before anything is drawn.
    node.value = wrapped;
    height = node.scrollHeight;
    node.value = "";
  }
  node.style.height = `${Math.min(height, BOX_MAX_PX)}px`;
}

/** Keeps `box` as tall as its `text` or, while empty, its `wrapped` placeholder (empty when its
 * placeholder keeps one line), also as its width changes. */
export function useBoxHeight(box: RefObject<HTMLTextAreaElement | null>, text: string, wrapped: string): void {
  const shown = useRef(wrapped);
  shown.current = wrapped;
  const measured = useRef("");
  useLayoutEffect(() => {
    const node = box.current;
    if (!node) return;
    const added = text !== "" && text.startsWith(measured.current) && measured.current !== "";
    measured.current = text;
    const fits = node.scrollHeight <= node.clientHeight || parseFloat(node.style.height) >= BOX_MAX_PX;
    if (node.style.height && added && fits) return;
    fitBox(node, wrapped);
  }, [box, text, wrapped]);

  // An empty box's placeholder wraps anew as the box's width changes.
  useLayoutEffect(() => {
    const node = box.current;
    if (!node || typeof ResizeObserver === "undefined") return;
    let width = node.clientWidth;
    const observer = new ResizeObserver(() => {
      if (node.clientWidth === width) return;
      width = node.clientWidth;
      if (!node.value) fitBox(node, shown.current);
    });
    observer.observe(node);
    return () => observer.disconnect();
  }, [box]);
}
