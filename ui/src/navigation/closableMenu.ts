// A menu drawn from component state rather than a <details>: while open it carries the mark that
// the page's menu closing looks for, and it closes when that closing asks it to.
import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";

/** Set on an open state-driven menu (an element also marked data-menu). */
export const OPEN_MARK = "data-menu-open";
/** Sent to an open state-driven menu that must close. */
export const CLOSE_EVENT = "kavro-menu-close";

/**
 * The ref and props of a state-driven menu's element (its button and, while `open`, its panel)
 * whose open flag lives with its owner: `close` runs when the page's menu closing asks.
 */
export function useMenuElement<T extends HTMLElement>(open: boolean, close: () => void) {
  const ref = useRef<T>(null);
  const closing = useRef(close);
  closing.current = close;
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    // Closed at once, before what the asking key does next: Tab's move must find the items gone,
    // not step onto one that is about to go.
    const onClose = () => flushSync(() => closing.current());
    element.addEventListener(CLOSE_EVENT, onClose);
    return () => element.removeEventListener(CLOSE_EVENT, onClose);
  }, []);
  return { ref, "data-menu": "", [OPEN_MARK]: open ? "" : undefined };
}

/** The open flag of a state-driven menu, its setter, and the ref and props of its element. */
export function useClosableMenu<T extends HTMLElement>() {
  const [open, setOpen] = useState(false);
  const props = useMenuElement<T>(open, () => setOpen(false));
  return { open, setOpen, props };
}
