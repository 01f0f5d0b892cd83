// Menus marked data-menu close on a press outside them, on a click on one of their items and on
// Escape, and follow the keys of menuKeys: collapsible <details> menus and the state-driven menus
// of closableMenu. Installed once by the menu bar for its whole life.
import { OPEN_SELECTOR, closeMenu as close, handleMenuKey } from "./menuKeys";

const ITEM_SELECTOR = 'button, [role="menuitem"]';

function openMenus(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>(OPEN_SELECTOR));
}

export function installMenuClosing(): () => void {
  const onPointerDown = (event: PointerEvent) => {
    const target = event.target as Node | null;
    for (const menu of openMenus()) if (!target || !menu.contains(target)) close(menu);
  };
  const onClick = (event: MouseEvent) => {
    const target = event.target as Element | null;
    const item = target?.closest?.(ITEM_SELECTOR);
    const menu = item?.closest<HTMLElement>(OPEN_SELECTOR);
    if (!item || !menu) return;
    // The summary or toggle button opens and closes its own menu; only items of the open panel
    // close it here.
    const inPanel = menu instanceof HTMLDetailsElement ? !item.closest("summary") : !!item.closest('[role="menu"]');
    if (inPanel) close(menu);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (handleMenuKey(event)) {
      // A key a menu used is not also a key of what lies under it (the image editor's Escape, the tour's arrows).
      event.preventDefault();
      event.stopPropagation();
    }
    if (event.key === "Escape") for (const menu of openMenus()) close(menu);
  };
  document.addEventListener("pointerdown", onPointerDown);
  document.addEventListener("click", onClick);
  document.addEventListener("keydown", onKeyDown);
  return () => {
    document.removeEventListener("pointerdown", onPointerDown);
    document.removeEventListener("click", onClick);
    document.removeEventListener("keydown", onKeyDown);
  };
}
