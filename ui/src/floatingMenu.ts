// Draws an open floating menu or popover in the page's top layer, above every other box and scroll
// bar and clear of the scrolling list it belongs to (which would cut it), at the place menuPlacement
// finds beside its opener; it follows the opener as the page scrolls or the window changes size. The
// menu stays where it is in the page's tree: its keys, its closing and its focus work as before.
import { useLayoutEffect, useRef, type RefObject } from "react";
import { placeMenu, type Align, type Box, type Side } from "./menuPlacement";

export type Anchor = Element | Box | null | undefined;
/** `within`: the scrolling view the menu belongs to, whose shown part it stays inside (else the window). */
export type FloatOptions = { side?: Side; align?: Align; gap?: number; within?: () => Element | null | undefined };

/** The part of a scrolling element that shows its content: its box less its borders and scroll bars. */
export function contentBox(element: Element): Box {
  const box = element.getBoundingClientRect();
  const left = box.left + element.clientLeft;
  const top = box.top + element.clientTop;
  return { left, top, right: left + element.clientWidth, bottom: top + element.clientHeight };
}

const boxOf = (anchor: Anchor): Box | null => (anchor instanceof Element ? anchor.getBoundingClientRect() : anchor ?? null);

/** Lifts `panel` into the top layer and keeps it placed beside what `anchor` answers; the answer undoes it. */
export function floatPanel(panel: HTMLElement, anchor: () => Anchor, { side = "below", align = "start", gap = 4, within }: FloatOptions = {}): () => void {
  // A manual popover: shown and hidden by its owner only, never by a press elsewhere.
  const layered = typeof panel.showPopover === "function";
  if (layered) {
    if (!panel.hasAttribute("popover")) panel.setAttribute("popover", "manual");
    if (!panel.matches(":popover-open")) panel.showPopover();
  }
  panel.setAttribute("data-floating", "");
  const style = panel.style;
  // Its own height: the engine's popover frame would otherwise stretch it to the window's.
  Object.assign(style, { position: "fixed", margin: "0", right: "auto", bottom: "auto", height: "auto", zIndex: "90" });
  const place = () => {
    const box = boxOf(anchor());
    if (!box || !panel.isConnected) return;
    // Its whole size, measured from the window's corner where nothing narrows it; the placement
    // then gives the same size back, so a watcher of its size hears nothing more.
    style.left = "0px";
    style.top = "0px";
    style.maxHeight = "";
    style.overflowY = "";
    const size = { width: panel.offsetWidth, height: panel.offsetHeight };
    const view = { width: document.documentElement.clientWidth || window.innerWidth, height: document.documentElement.clientHeight || window.innerHeight };
    const bounds = within?.();
    const at = placeMenu(box, size, view, side, align, gap, bounds ? contentBox(bounds) : undefined);
    style.left = `${Math.round(at.left)}px`;
    style.top = `${Math.round(at.top)}px`;
    style.maxHeight = at.maxHeight === undefined ? "" : `${Math.floor(at.maxHeight)}px`;
    style.overflowY = at.maxHeight === undefined ? "" : "auto";
  };
  place();
  let pending = 0;
  const later = () => {
    if (!pending) pending = requestAnimationFrame(() => ((pending = 0), place()));
  };
  window.addEventListener("resize", later);
  window.addEventListener("scroll", later, true);
  const observer = typeof ResizeObserver === "function" ? new ResizeObserver(later) : undefined;
  observer?.observe(panel);
  return () => {
    window.removeEventListener("resize", later);
    window.removeEventListener("scroll", later, true);
    observer?.disconnect();
    if (pending) cancelAnimationFrame(pending);
    if (layered && panel.matches(":popover-open")) panel.hidePopover();
  };
}

/** Floats the panel in `panel` while `open`, beside what `anchor` answers (asked again on each move). */
export function useFloating(panel: RefObject<HTMLElement | null>, open: boolean, anchor: () => Anchor, options: FloatOptions = {}): void {
  const latest = useRef(anchor);
  latest.current = anchor;
  const bounds = useRef(options.within);
  bounds.current = options.within;
  const { side, align, gap } = options;
  useLayoutEffect(() => {
    const node = panel.current;
    if (!open || !node) return;
    return floatPanel(node, () => latest.current(), { side, align, gap, within: () => bounds.current?.() });
  }, [open, panel, side, align, gap]);
}

/**
 * Floats the panel of a <details> menu (its `selector` child) beside its summary while it is open:
 * the open attribute is watched before the page is drawn again, so the panel is never seen elsewhere.
 */
export function useFloatingDetails(details: RefObject<HTMLDetailsElement | null>, selector: string, options: FloatOptions = {}): void {
  const { side, align, gap } = options;
  useLayoutEffect(() => {
    const menu = details.current;
    if (!menu) return;
    let undo: (() => void) | undefined;
    const follow = () => {
      const panel = menu.querySelector<HTMLElement>(`:scope > ${selector}`);
      if (menu.open && panel && !undo) undo = floatPanel(panel, () => menu.querySelector(":scope > summary"), { side, align, gap });
      else if (!menu.open && undo) {
        undo();
        undo = undefined;
      }
    };
    follow();
    const observer = new MutationObserver(follow);
    observer.observe(menu, { attributes: true, attributeFilter: ["open"] });
    return () => {
      observer.disconnect();
      undo?.();
    };
  }, [details, selector, side, align, gap]);
}
