// The chat list by keyboard: the rows are one stop of Tab (the one last focused, else the shown
// chat's, else the first), and Up, Down, Home, End, Page Up and Page Down move among the rows shown
// (those of a folded section left out). Enter opens the focused chat (the row is its button), and
// the Menu key or Shift+F10 opens its menu (the row's own keys). A row reached by keyboard shows its
// card with the whole name, as the pointer resting on it does. After an action of a row's menu the
// focus goes to that row where it now stands, or to its neighbour when it left the list.
import { useState, type FocusEvent, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { canTakeFocus } from "../focusReturn";

/** How many frames a row waits for the list to show a change (about a second). */
const WAIT_FRAMES = 60;

/** The rows' buttons shown in `container`, in the page's order; a folded section's left out. */
export function shownRows(container: ParentNode | null | undefined = document.querySelector(".sidebar-sections")): HTMLElement[] {
  if (!container) return [];
  return Array.from(container.querySelectorAll<HTMLElement>(".conversation-select[data-chat]")).filter((node) => !node.closest("details:not([open])"));
}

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

/** The rows a page holds: as many as the list shows at once, at least one. */
function pageOf(container: HTMLElement, rows: HTMLElement[]): number {
  const height = rows[0]?.getBoundingClientRect().height ?? 0;
  if (height <= 0) return 1;
  return Math.max(1, Math.floor(container.clientHeight / height) - 1);
}

/** The chat `step` rows away from `from` in the list shown (the shown chat's neighbour for Alt+↑ and Alt+↓). */
export function neighbourChat(from: string | undefined, step: -1 | 1): string | undefined {
  const ids = shownRows().map(chatOf);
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
 * Puts the focus on the row of `chat` once `done` has settled and the list shows the change, else
 * on `neighbours`' first row still shown (the chat left the list, into a folded section). Nothing
 * happens when the person has meanwhile put the focus elsewhere.
 */
export function focusRowAfter(chat: string, done: Promise<unknown>): void {
  const rows = shownRows();
  const at = rows.findIndex((row) => chatOf(row) === chat);
  // Below first, as a list closes over a row that leaves it.
  const neighbours = at < 0 ? [] : [...rows.slice(at + 1), ...rows.slice(0, at).reverse()].map(chatOf);
  const settle = (frames: number) => {
    const active = document.activeElement;
    if (active && active !== document.body && !active.closest(".sidebar-sections, .floating-menu")) return;
    // Already on the row (its "⋯", as a dialog opened from it closed).
    const onRow = active?.closest(".conversation-row")?.querySelector<HTMLElement>("[data-chat]");
    if (onRow && chatOf(onRow) === chat && !active?.closest(".floating-menu")) return;
    const now = shownRows();
    const target = now.find((row) => chatOf(row) === chat) ?? neighbours.map((id) => now.find((row) => chatOf(row) === id)).find(Boolean);
    if (target && canTakeFocus(target)) {
      target.focus();
      target.scrollIntoView?.({ block: "nearest" });
      return;
    }
    if (frames > 0) requestAnimationFrame(() => settle(frames - 1));
  };
  const start = () => requestAnimationFrame(() => settle(WAIT_FRAMES));
  done.then(start, start);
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
    const rows = shownRows(event.currentTarget);
    const step = rowStep(event.key, rows.indexOf(target), rows.length, pageOf(event.currentTarget, rows));
    if (step === undefined) return;
    event.preventDefault();
    rows[step].focus();
    rows[step].scrollIntoView?.({ block: "nearest" });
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
   * A row's place in the order of Tab while no search is shown: the stop is the row last focused,
   * else the shown chat's, else the first of `ids` (the rows in the page's order).
   */
  const tabIndexOf = (ids: string[]) => {
    const stop = [active, shown].find((id) => id !== undefined && ids.includes(id)) ?? ids[0];
    return (id: string) => (id === stop ? 0 : -1);
  };

  return { containerProps: { onKeyDown, onFocus, onBlur }, tabIndexOf };
}
