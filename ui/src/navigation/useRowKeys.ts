// The chat list by keyboard: the rows are one stop of Tab (the one last focused, else the shown
// chat's, else the first), and Up, Down, Home, End, Page Up and Page Down move among the rows shown
// (those of a folded section left out). Enter opens the focused chat (the row is its button), and
// the Menu key or Shift+F10 opens its menu (the row's own keys). A row reached by keyboard shows its
// card with the whole name, as the pointer resting on it does. The keys walk the whole list
// (rowList), the rows a long list leaves out of the page (rowWindow) too; where the focus goes after
// a change to the list is rowFocus's.
import { useState, type FocusEvent, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { chatOfKey, focusRow, shownRowKeys } from "./rowList";
import { rowsPerPage } from "./rowWindow";

const chatOf = (row: HTMLElement) => row.dataset.chat ?? "";

/** The index a key moves the focus to from the row at `at` among `count`, a page being `page` rows; or none. */
export function rowStep(key: string, at: number, count: number, page: number): number | undefined {
  if (count === 0) return undefined;
  const from = at < 0 ? 0 : at;
  const last = count - 1;
  switch (key) {
    case "ArrowDown":
      return Math.min(from + 1, last);
    case "ArrowUp":
      return Math.max(from - 1, 0);
    case "Home":
      return 0;
    case "End":
      return last;
    case "PageDown":
      return Math.min(from + page, last);
    case "PageUp":
      return Math.max(from - page, 0);
    default:
      return undefined;
  }
}

/** The rows a page of `container` holds, as high as its row `row`. */
function pageOf(container: HTMLElement, row: HTMLElement): number {
  return rowsPerPage(container.clientHeight, row.getBoundingClientRect().height);
}

/** The chat `step` rows away from `from` in the list shown (the shown chat's neighbour for Alt+↑ and Alt+↓). */
export function neighbourChat(from: string | undefined, step: -1 | 1): string | undefined {
  const ids = shownRowKeys().map(chatOfKey);
  if (ids.length === 0) return undefined;
  const at = from === undefined ? -1 : ids.indexOf(from);
  if (at < 0) return ids[step > 0 ? 0 : ids.length - 1];
  return ids[at + step];
}

/** The chat of the row that has the focus, if a row has it. */
export function focusedRowChat(): string | undefined {
  const active = document.activeElement;
  return active instanceof HTMLElement && active.matches(".conversation-select[data-chat]") ? chatOf(active) : undefined;
}

/**
 * The list's keys while no search is shown (a search walks its own results); `shown` is the chat
 * the window shows, `onKeyFocus` hears of a row focused by keyboard (null as it loses the focus).
 */
export function useRowKeys(searching: boolean, shown: string | undefined, onKeyFocus: (row: HTMLElement | null) => void) {
  const [active, setActive] = useState<string | undefined>(undefined);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLElement>) => {
    const target = event.target;
    if (searching || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (!(target instanceof HTMLElement) || !target.matches(".conversation-select[data-chat]")) return;
    const keys = shownRowKeys(event.currentTarget);
    const step = rowStep(event.key, keys.indexOf(target.dataset.result ?? ""), keys.length, pageOf(event.currentTarget, target));
    if (step === undefined) return;
    event.preventDefault();
    focusRow(keys[step]);
  };

  const onFocus = (event: FocusEvent<HTMLElement>) => {
    const target = event.target;
    if (!(target instanceof HTMLElement) || !target.matches(".conversation-select[data-chat]")) return;
    setActive(chatOf(target));
    if (target.matches(":focus-visible")) onKeyFocus(target);
  };

  const onBlur = (event: FocusEvent<HTMLElement>) => {
    if (event.target instanceof HTMLElement && event.target.matches(".conversation-select[data-chat]")) onKeyFocus(null);
  };

  /**
   * The chat whose row is the list's stop of Tab while no search is shown: the row last focused,
   * else the shown chat's, else the first of `ids` (the rows in the page's order).
   */
  const stopOf = (ids: string[]): string | undefined => [active, shown].find((id) => id !== undefined && ids.includes(id)) ?? ids[0];

  return { containerProps: { onKeyDown, onFocus, onBlur }, stopOf };
}
