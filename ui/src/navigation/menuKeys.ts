// The keys of the page's menus (elements marked data-menu holding a role="menu" panel): the arrows,
// Home and End move among the items, Escape closes the menu and puts the focus back on its button,
// Tab closes it and goes on from its button, and in the menu bar the side arrows move to the next
// menu. The button's Enter or Space opens its menu on the first item (and closes an open one), its
// arrows open it on the first or last item. A menu opened from elsewhere with the keys (a row's
// context menu) gives the focus back there instead of to its button.
import { CLOSE_EVENT, OPEN_MARK } from "./closableMenu";

const OPEN_SELECTOR = `details[data-menu][open], [data-menu][${OPEN_MARK}]`;
const ITEM_SELECTOR = '[role="menuitem"], [role="menuitemradio"], [role="menuitemcheckbox"]';
/** The menus of the top menu bar, which the side arrows step through. */
const BAR_MENU_SELECTOR = ".menubar-menu";

export function isOpen(menu: HTMLElement): boolean {
  return menu instanceof HTMLDetailsElement ? menu.open : menu.hasAttribute(OPEN_MARK);
}

// Where the focus goes back to when a menu opened by `enterMenu` closes with Escape or Tab.
const returnTargets = new WeakMap<HTMLElement, HTMLElement>();

export function closeMenu(menu: HTMLElement): void {
  returnTargets.delete(menu);
  if (menu instanceof HTMLDetailsElement) menu.open = false;
  else menu.dispatchEvent(new Event(CLOSE_EVENT));
}

/** The button that opens and closes `menu`: a <details>' summary, else its toggle outside the panel. */
export function menuButton(menu: HTMLElement): HTMLElement | null {
  if (menu instanceof HTMLDetailsElement) return menu.querySelector<HTMLElement>(":scope > summary");
  const toggles = Array.from(menu.querySelectorAll<HTMLElement>("[aria-expanded], button"));
  return toggles.find((node) => !node.closest('[role="menu"]')) ?? null;
}

/** The items of an open menu that take the focus, in order: the enabled ones. */
export function menuItems(menu: HTMLElement): HTMLElement[] {
  return Array.from(menu.querySelectorAll<HTMLElement>(ITEM_SELECTOR)).filter(
    (item) => !(item as HTMLButtonElement).disabled && item.getAttribute("aria-disabled") !== "true",
  );
}

/** The index an arrow, Home or End leads to from `current` among `count` items (wrapping), or none. */
export function steppedIndex(key: string, current: number, count: number): number | undefined {
  if (count === 0) return undefined;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  if (key === "ArrowDown") return current < 0 ? 0 : (current + 1) % count;
  if (key === "ArrowUp") return current < 0 ? count - 1 : (current - 1 + count) % count;
  return undefined;
}

/** Focuses the first (or last) item of `menu` once its items are drawn: a state-driven menu draws them a moment after it opens. */
function focusItemWhenDrawn(menu: HTMLElement, last: boolean, frames = 30): void {
  const items = menuItems(menu);
  if (items.length > 0) {
    items[last ? items.length - 1 : 0].focus();
    return;
  }
  if (frames > 0) requestAnimationFrame(() => focusItemWhenDrawn(menu, last, frames - 1));
}

function openMenu(menu: HTMLElement, last: boolean): void {
  returnTargets.delete(menu);
  if (!isOpen(menu)) {
    if (menu instanceof HTMLDetailsElement) menu.open = true;
    else menuButton(menu)?.click();
  }
  focusItemWhenDrawn(menu, last);
}

/**
 * Takes the focus into `menu`, which its owner has just opened from the keyboard at `from` (not its
 * button): the first item takes it once drawn, and Escape or Tab gives it back to `from`.
 */
export function enterMenu(menu: HTMLElement, from: HTMLElement): void {
  returnTargets.set(menu, from);
  focusItemWhenDrawn(menu, false);
}

/** The keys that ask for the focused element's context menu: the Menu key and Shift+F10. */
export function isContextMenuKey(event: { key: string; shiftKey: boolean; altKey: boolean; ctrlKey: boolean; metaKey: boolean }): boolean {
  if (event.altKey || event.ctrlKey || event.metaKey) return false;
  return event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
}

function barNeighbour(menu: HTMLElement, step: -1 | 1): HTMLElement | undefined {
  const bar = menu.parentElement;
  if (!bar || !menu.matches(BAR_MENU_SELECTOR)) return undefined;
  const menus = Array.from(bar.querySelectorAll<HTMLElement>(`:scope > ${BAR_MENU_SELECTOR}`));
  const index = menus.indexOf(menu);
  return index < 0 ? undefined : menus[(index + step + menus.length) % menus.length];
}

/** Handles a key pressed with the focus in a menu or on its button; true when the key was used. */
export function handleMenuKey(event: KeyboardEvent): boolean {
  if (event.altKey || event.ctrlKey || event.metaKey) return false;
  const target = event.target instanceof HTMLElement ? event.target : null;
  const menu = target?.closest<HTMLElement>("[data-menu]");
  if (!target || !menu) return false;
  const button = menuButton(menu);
  const onButton = !!button && (target === button || button.contains(target));
  const inPanel = !onButton && isOpen(menu) && !!target.closest('[role="menu"]');
  const key = event.key;

  if (onButton) {
    if (key === "ArrowDown" || key === "ArrowUp") {
      openMenu(menu, key === "ArrowUp");
      return true;
    }
    if (key === "Enter" || key === " ") {
      if (isOpen(menu)) closeMenu(menu);
      else openMenu(menu, false);
      return true;
    }
    if (key === "ArrowLeft" || key === "ArrowRight") {
      const next = barNeighbour(menu, key === "ArrowLeft" ? -1 : 1);
      if (!next) return false;
      const wasOpen = isOpen(menu);
      closeMenu(menu);
      if (wasOpen) openMenu(next, false);
      else menuButton(next)?.focus();
      return true;
    }
    return false;
  }
  if (!inPanel) return false;
  const items = menuItems(menu);
  // A field in the panel (a choice list) keeps its own arrows.
  const onItem = items.includes(target) || target.closest('[role="menu"]') === target;
  const stepped = onItem ? steppedIndex(key, items.indexOf(target), items.length) : undefined;
  if (stepped !== undefined) {
    items[stepped].focus();
    return true;
  }
  const from = returnTargets.get(menu);
  const back = from?.isConnected ? from : button;
  if (key === "Escape") {
    closeMenu(menu);
    back?.focus();
    return true;
  }
  // Shift+Tab reaches the page as the key "Unidentified" in WebKitGTK; its code still names it.
  if (key === "Tab" || event.code === "Tab") {
    // The focus goes back to the button first, so the key's own move goes on from there; the menu
    // closes at once, so that move finds its items gone.
    back?.focus();
    closeMenu(menu);
    return false;
  }
  if (key === "ArrowLeft" || key === "ArrowRight") {
    const next = barNeighbour(menu, key === "ArrowLeft" ? -1 : 1);
    if (!next) return false;
    closeMenu(menu);
    openMenu(next, false);
    return true;
  }
  return false;
}

export { OPEN_SELECTOR };
