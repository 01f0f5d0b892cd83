// Where the keyboard focus goes as the side panel or one of its tabs closes. Escape in the panel
// hides it and gives the focus back to what had it before it entered the panel (else the panel's
// toggle in the chat heading, else the message box); a tab closed by its "×", by Delete or Ctrl+W
// on it or by its "⋯" menu leaves the focus on the tab now in its place (else the one before it,
// else the toggle). Heard on the panel's containers, whatever their strip of tabs looks like.
import type { FocusEvent, KeyboardEvent as ReactKeyboardEvent, MouseEvent as ReactMouseEvent } from "react";
import { canTakeFocus, focusComposer } from "../focusReturn";
import { modalLayerOpen } from "../modalLayer";
import { OPEN_SELECTOR } from "../navigation/menuKeys";
import { useResourceTabs } from "./resourceTabs";

const PANEL_SELECTOR = ".resource-panel";
const TAB_SELECTOR = '.resource-panel:not(.secondary) [role="tab"]';
const TOGGLE_SELECTOR = ".open-tabs-menu > summary";
/** How many frames the focus waits for a closed tab to leave the page (about a second). */
const WAIT_FRAMES = 60;

/** What had the focus before it entered the panel: the focus goes back there as the panel hides. */
let opener: Element | null = null;

function focusFirst(...candidates: Array<Element | null | undefined>): void {
  const target = candidates.find((candidate) => canTakeFocus(candidate));
  if (target instanceof HTMLElement) target.focus();
  else focusComposer();
}

/** After the tab `closed` (at `index` of the strip) has left the page: the tab now at its place, the one before, or the toggle. */
function focusAfterClose(closed: Element, index: number, frames = WAIT_FRAMES): void {
  if (closed.isConnected && frames > 0) {
    requestAnimationFrame(() => focusAfterClose(closed, index, frames - 1));
    return;
  }
  const active = document.activeElement;
  // The person has meanwhile put the focus elsewhere.
  if (active && active !== document.body && !active.closest(PANEL_SELECTOR)) return;
  const tabs = Array.from(document.querySelectorAll<HTMLElement>(TAB_SELECTOR));
  focusFirst(tabs[Math.min(index, tabs.length - 1)], document.querySelector(TOGGLE_SELECTOR));
}

/**
 * Called as the main strip's tab `id` is about to close by the keys (Delete, Ctrl+W, its "⋯" menu):
 * once it has left the page, the focus goes to the tab now in its place, as after its "×".
 */
export function focusAfterTabCloses(id: string): void {
  const tabs = Array.from(document.querySelectorAll(TAB_SELECTOR));
  const index = tabs.findIndex((node) => node.closest<HTMLElement>(".resource-tab")?.dataset.tabId === id);
  const closing = tabs[index]?.closest(".resource-tab");
  if (!closing) return;
  requestAnimationFrame(() => focusAfterClose(closing, index));
}

/** The handlers for a side panel's container. */
export const panelFocusProps = {
  onFocus: (event: FocusEvent<HTMLElement>) => {
    const from = event.relatedTarget;
    if (from instanceof Element && !from.closest(PANEL_SELECTOR)) opener = from;
  },
  onKeyDown: (event: ReactKeyboardEvent<HTMLElement>) => {
    if (event.key !== "Escape" || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    // A menu of the panel, or a dialog over it, takes Escape first.
    if (document.querySelector(OPEN_SELECTOR) || modalLayerOpen()) return;
    event.preventDefault();
    const back = opener;
    opener = null;
    useResourceTabs.setState({ visible: false });
    requestAnimationFrame(() => focusFirst(back, document.querySelector(TOGGLE_SELECTOR)));
  },
  onClickCapture: (event: ReactMouseEvent<HTMLElement>) => {
    const close = event.target instanceof Element ? event.target.closest(".resource-tab-close") : null;
    const tab = close?.closest(".resource-tab");
    if (!close || !tab) return;
    const secondary = !!tab.closest(".secondary");
    const tabs = Array.from(document.querySelectorAll(TAB_SELECTOR));
    const index = secondary ? tabs.findIndex((node) => node.getAttribute("aria-selected") === "true") : tabs.indexOf(tab.querySelector('[role="tab"]') as Element);
    // Closing the second panel's tab leaves it where it was: the focus goes to the first panel's shown tab.
    requestAnimationFrame(() => focusAfterClose(tab, Math.max(index, 0)));
  },
};
