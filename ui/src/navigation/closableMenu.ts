// A menu drawn from component state rather than a <details>: while open it carries the mark that
// the page's menu closing looks for, and it closes when that closing asks it to.
import { useEffect, useRef, useState } from "react";

/** Set on an open state-driven menu (an element also marked data-menu). */
export const OPEN_MARK = "data-menu-open";
/** Sent to an open state-driven menu that must close. */
export const CLOSE_EVENT = "kavro-menu-close";

/** The open flag of a state-driven menu, its setter, and the ref and props of its element. */
export function useClosableMenu<T extends HTMLElement>() {
  const [open, setOpen] = useState(false);
  const ref = useRef<T>(null);
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const close = () => setOpen(false);
    element.addEventListener(CLOSE_EVENT, close);
    return () => element.removeEventListener(CLOSE_EVENT, close);
  }, []);
  const props = { ref, "data-menu": "", [OPEN_MARK]: open ? "" : undefined };
  return { open, setOpen, props };
}
