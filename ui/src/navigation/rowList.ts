// The chat list as a whole, drawn or not: its groups of rows (a section, a project) in the page's
// order, which the list publishes each time it is drawn, and the row to bring into the page and
// focus. The keys walk this order, not the rows drawn, so that they reach every chat of a long
// list (see rowWindow). A row is named by its result key, `chat:<section>:<id>` (searchKeys): a
// pinned chat of a project stands in two sections.
import { create } from "zustand";

/** `fold` names the group's element (`data-rows`), which tells whether a folded section hides it. */
export type RowGroup = { fold: string; keys: string[] };

type RowListState = {
  groups: RowGroup[];
  /** The row to draw and give the focus to as soon as it is drawn. */
  reveal?: string;
};

export const useRowList = create<RowListState>(() => ({ groups: [] }));

/** The chat of a row's key. */
export const chatOfKey = (key: string) => key.slice(key.lastIndexOf(":") + 1);

const LIST = ".sidebar-sections";

// Compared one by one rather than put in a selector: a chat's id may hold any character.
function groupElement(fold: string, root: ParentNode): Element | undefined {
  return Array.from(root.querySelectorAll<HTMLElement>("[data-rows]")).find((element) => element.dataset.rows === fold);
}

/** Every row's key in the page's order, those of folded sections left out. */
export function shownRowKeys(root: ParentNode = document): string[] {
  return useRowList.getState().groups.flatMap((group) => {
    const element = groupElement(group.fold, root);
    return element && !element.closest("details:not([open])") ? group.keys : [];
  });
}

/** The drawn row of `key`, if it is drawn. */
export function rowElement(key: string, root: ParentNode = document): HTMLElement | undefined {
  return Array.from(root.querySelectorAll<HTMLElement>(`${LIST} .conversation-select[data-result]`)).find((element) => element.dataset.result === key);
}

/**
 * Whether the focus may be put on a row: nothing else has it, or the list, one of its menus, its
 * picked rows' bar or its notice has, or the control that started the action (`from`). A row
 * brought into view later never takes it from where the person has gone meanwhile.
 */
export function focusFreeForRows(from?: Element | null): boolean {
  const active = document.activeElement;
  if (!active || active === document.body) return true;
  if (from && (active === from || from.contains(active))) return true;
  return !!active.closest(`${LIST}, .floating-menu, .picked-bar, .trash-notice`);
}

/** Focuses the drawn row `element`, scrolled into view; false when it could not take the focus (disabled). */
export function focusDrawnRow(element: HTMLElement): boolean {
  element.focus();
  if (document.activeElement !== element) return false;
  element.scrollIntoView?.({ block: "nearest" });
  return true;
}

/**
 * Puts the focus on the row of `key`: at once when it is drawn, else once the list has drawn it
 * where it stands. False when it is drawn and cannot take the focus (a disabled row).
 */
export function focusRow(key: string): boolean {
  const element = rowElement(key);
  if (element) return focusDrawnRow(element);
  useRowList.setState({ reveal: key });
  return true;
}
