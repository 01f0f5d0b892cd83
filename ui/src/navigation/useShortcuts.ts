// The window's own shortcuts (see shortcutKeys), heard before the focused control's keys. Ctrl+K
// and Ctrl+F are heard by the search and the find bar themselves. None acts while a dialog covers
// the page; those that are not for text fields wait for the focus to leave one.
import { useEffect, useRef } from "react";
import { modalLayerOpen } from "../modalLayer";
import { isTextField, shortcutOf, type ShortcutId } from "../shortcutKeys";

/** What each shortcut heard here does; false when it had nothing to act on (the key is then left to the page). */
export type ShortcutActions = Partial<Record<ShortcutId, () => boolean | void>>;

export function useShortcuts(actions: ShortcutActions): void {
  // The latest actions, so that the listener is installed once.
  const current = useRef(actions);
  current.current = actions;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || modalLayerOpen()) return;
      const found = shortcutOf(event);
      const action = found && current.current[found.id];
      if (!found || !action || (!found.inFields && isTextField(event.target))) return;
      if (isTextField(event.target) && event.target instanceof HTMLSelectElement) return;
      if (action() === false) return;
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
}
