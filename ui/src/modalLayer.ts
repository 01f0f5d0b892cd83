// Layers that cover the page (modal dialogs and forms, the memory map, the tour's card) answer the
// keyboard alike: while a layer is the top one, Escape closes it, Tab and Shift+Tab go round its own
// controls and never reach the page behind it, and as it closes the focus goes back to what opened
// it. A layer opened over another one is the top one until it closes, so Escape closes the innermost
// first; a menu open in the page takes Escape before any layer.
import { useLayoutEffect, useRef, type RefObject } from "react";
import { canTakeFocus, focusedElement, returnFocus } from "./focusReturn";
import { OPEN_SELECTOR, menuButton } from "./navigation/menuKeys";

/** Elements that can be stops of Tab, before the checks of `layerControls`. */
const CONTROL_SELECTOR = [
  "a[href]",
  "button",
  "input:not([type=hidden])",
  "select",
  "textarea",
  "summary",
  "iframe",
  "[tabindex]",
  '[contenteditable]:not([contenteditable="false"])',
].join(", ");

type OpenLayer = { element: HTMLElement; escape: () => boolean };

/** The page's open layers, the one opened last on top. Only this module reads or changes it. */
const openLayers: OpenLayer[] = [];
/** The Escape key event that found a menu open as it started: the menu's, not a layer's. */
let menuEscape: Event | null = null;

/** The controls of `layer` that Tab stops at, in the page's order: drawn, enabled and in the tab order. */
export function layerControls(layer: HTMLElement): HTMLElement[] {
  return Array.from(layer.querySelectorAll<HTMLElement>(CONTROL_SELECTOR)).filter(
    (node) => node.tabIndex >= 0 && !node.matches(":disabled") && canTakeFocus(node) && getComputedStyle(node).visibility !== "hidden",
  );
}

/** Moves the focus to the next (or, with `step` -1, the previous) control of `layer`, going round at its ends. */
function cycleFocus(layer: HTMLElement, step: 1 | -1): void {
  const controls = layerControls(layer);
  const count = controls.length;
  if (count === 0) {
    layer.focus();
    return;
  }
  const active = document.activeElement;
  let index = step > 0 ? 0 : count - 1;
  if (active && active !== layer && layer.contains(active)) {
    const at = controls.indexOf(active as HTMLElement);
    // A part of the layer that is no stop itself (its canvas, a card): on from where it stands.
    const after = controls.findIndex((control) => active.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_FOLLOWING);
    if (at >= 0) index = (at + step + count) % count;
    else if (step > 0) index = after < 0 ? 0 : after;
    else index = ((after < 0 ? count : after) - 1 + count) % count;
  }
  controls[index].focus();
}

/** What opened a layer, given what had the focus: an item of a menu stands for the menu's button. */
export function layerOpener(focused: Element | null | undefined): Element | null {
  if (!focused) return null;
  const menu = focused.closest<HTMLElement>("[data-menu]");
  return (menu && menuButton(menu)) || focused;
}

/** Whether a layer covers the page now. */
export function modalLayerOpen(): boolean {
  return openLayers.length > 0;
}

function noteMenuEscape(event: KeyboardEvent): void {
  if (event.key === "Escape" && document.querySelector(OPEN_SELECTOR)) menuEscape = event;
}

function onKeyDown(event: KeyboardEvent): void {
  const top = openLayers.at(-1);
  if (!top || event.defaultPrevented || event.isComposing || event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.key === "Escape") {
    if (event !== menuEscape && top.escape()) event.preventDefault();
  } else if (event.key === "Tab" || event.code === "Tab") {
    // Shift+Tab reaches the page as the key "Unidentified" in WebKitGTK; its code still names it.
    event.preventDefault();
    cycleFocus(top.element, event.shiftKey ? -1 : 1);
  }
}

function open(layer: OpenLayer): void {
  if (openLayers.length === 0) {
    // The capture listener runs before the menus' own, while a menu that Escape closes is still open.
    window.addEventListener("keydown", noteMenuEscape, true);
    window.addEventListener("keydown", onKeyDown);
  }
  openLayers.push(layer);
}

function close(layer: OpenLayer): void {
  const at = openLayers.indexOf(layer);
  if (at >= 0) openLayers.splice(at, 1);
  if (openLayers.length > 0) return;
  window.removeEventListener("keydown", noteMenuEscape, true);
  window.removeEventListener("keydown", onKeyDown);
  menuEscape = null;
}

/** A native dialog's own Escape would close it behind the layer's back. */
const keepOpen = (event: Event) => event.preventDefault();

/** A layer that is a <dialog> shows as the page's modal one: the page behind it out of reach. */
function showNative(element: HTMLElement): void {
  if (!(element instanceof HTMLDialogElement) || element.open) return;
  element.addEventListener("cancel", keepOpen);
  if (typeof element.showModal === "function") element.showModal();
  else element.setAttribute("open", "");
}

function hideNative(element: HTMLElement): void {
  if (!(element instanceof HTMLDialogElement)) return;
  element.removeEventListener("cancel", keepOpen);
  if (!element.open) return;
  if (typeof element.close === "function") element.close();
  else element.removeAttribute("open");
}

export type ModalLayerOptions = {
  /** Whether the layer is shown; true when absent. */
  active?: boolean;
  /** What Escape does while the layer is on top; without it Escape leaves the layer (and those under it) open. */
  onEscape?: () => void;
  /** Where the focus goes as the layer opens; else it stays when already in the layer, or goes to its first control. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** What opened the layer, when that is not what had the focus as it opened (read as it closes). */
  opener?: Element | null;
};

/** Notes what opened `element` now; the function returned gives the focus back to it when the focus is in `element` or lost. */
function focusGiver(element: HTMLElement, opener: () => Element | null | undefined): () => void {
  const focused = layerOpener(focusedElement());
  return () => {
    const now = document.activeElement;
    if (!now || now === document.body || element.contains(now)) returnFocus(opener() ?? focused);
  };
}

/**
 * For a part of the page that opens in place (not over it): as it goes while `active`, the focus
 * that was in it, or lost, goes back to what had it as it appeared (or the message box).
 */
export function useFocusReturn(part: RefObject<HTMLElement | null>, active = true): void {
  useLayoutEffect(() => {
    const element = part.current;
    if (!active || !element) return;
    return focusGiver(element, () => undefined);
  }, [active]);
}

/**
 * Makes the element of `layer` a layer over the page while `active`: it takes the focus as it
 * opens, keeps Tab among its controls and answers Escape while on top, and as it closes gives the
 * focus back to its opener (or the message box) when the focus was in it or lost.
 */
export function useModalLayer(layer: RefObject<HTMLElement | null>, options: ModalLayerOptions = {}): void {
  const latest = useRef(options);
  latest.current = options;
  const active = options.active ?? true;
  useLayoutEffect(() => {
    const element = layer.current;
    if (!active || !element) return;
    const giveBack = focusGiver(element, () => latest.current.opener);
    const entry: OpenLayer = {
      element,
      escape: () => {
        const escape = latest.current.onEscape;
        escape?.();
        return !!escape;
      },
    };
    open(entry);
    showNative(element);
    const first = latest.current.initialFocus?.current;
    if (first) first.focus();
    else if (!element.contains(document.activeElement)) (layerControls(element)[0] ?? element).focus();
    return () => {
      close(entry);
      // A modal <dialog> keeps the page behind it from taking the focus: it closes first.
      hideNative(element);
      giveBack();
    };
  }, [active]);
}
