// Elements marked data-menu (collapsible <details>) close on a press outside them, on a click on one
// of their items and on Escape. Installed once by the menu bar for its whole life.
const ITEM_SELECTOR = 'button, [role="menuitem"]';

function openMenus(): HTMLDetailsElement[] {
  return Array.from(document.querySelectorAll<HTMLDetailsElement>("details[data-menu][open]"));
}

export function installMenuClosing(): () => void {
  const onPointerDown = (event: PointerEvent) => {
    const target = event.target as Node | null;
    for (const menu of openMenus()) if (!target || !menu.contains(target)) menu.open = false;
  };
  const onClick = (event: MouseEvent) => {
    const target = event.target as Element | null;
    const item = target?.closest?.(ITEM_SELECTOR);
    const menu = item?.closest("details[data-menu]") as HTMLDetailsElement | null | undefined;
    // The summary toggles its own menu; only items inside the open panel close it.
    if (menu?.open && item && !item.closest("summary")) menu.open = false;
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") for (const menu of openMenus()) menu.open = false;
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
