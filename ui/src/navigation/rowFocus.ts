// Where the focus goes once a change to the chat list has settled: to the row changed, where it now
// stands; to the row that took the place of rows that left the list (the one before them at its
// end); to the rows brought back. The row may first have to be drawn (a long list, rowWindow).
// Nothing happens when the person has meanwhile put the focus somewhere else than the list, one of
// its menus, or the control that asked for the change.
import { chatOfKey, focusDrawnRow, focusFreeForRows, focusRow, rowElement, shownRowKeys } from "./rowList";

/** How many frames a focus waits for the list to show a change (about a second). */
const WAIT_FRAMES = 60;

/**
 * Once `done` has settled, calls `attempt` on each frame until it answers true (it gave the focus,
 * or there is nothing to give it to), for about a second, while the focus is still ours.
 */
export function afterSettled(done: Promise<unknown>, attempt: () => boolean, from?: Element | null): void {
  const settle = (frames: number) => {
    if (!focusFreeForRows(from) || attempt()) return;
    if (frames > 0) requestAnimationFrame(() => settle(frames - 1));
  };
  const start = () => requestAnimationFrame(() => settle(WAIT_FRAMES));
  done.then(start, start);
}

/** Each chat's first row in the list as it now stands. */
function firstRows(): Map<string, string> {
  const rows = new Map<string, string>();
  for (const key of shownRowKeys()) if (!rows.has(chatOfKey(key))) rows.set(chatOfKey(key), key);
  return rows;
}

/**
 * Focuses the first row of `chats` (in that order) the list now shows: true once a row has the
 * focus, false while none is shown or the one found is still to be drawn (the list draws it and
 * gives it the focus; the next frame sees whether it took it).
 */
function focusFirstOf(chats: readonly string[]): boolean {
  const rows = firstRows();
  const chat = chats.find((id) => rows.has(id));
  if (chat === undefined) return false;
  const key = rows.get(chat)!;
  const element = rowElement(key);
  if (element) return focusDrawnRow(element);
  focusRow(key);
  return false;
}

/** The chats of the rows below the first of `chats` and then above it, nearest first, `chats` left out. */
function neighboursOf(chats: readonly string[]): string[] {
  const ids = shownRowKeys().map(chatOfKey);
  const at = ids.findIndex((id) => chats.includes(id));
  if (at < 0) return [];
  const others = (part: string[]) => part.filter((id) => !chats.includes(id));
  return [...new Set([...others(ids.slice(at + 1)), ...others(ids.slice(0, at)).reverse()])];
}

/**
 * Puts the focus on the row of `chat` once `done` has settled and the list shows the change, else
 * on the row that took its place (the chat left the list, into a folded section).
 */
export function focusRowAfter(chat: string, done: Promise<unknown>, from?: Element | null): void {
  // Below first, as a list closes over a row that leaves it.
  const neighbours = neighboursOf([chat]);
  afterSettled(
    done,
    () => {
      // Already on the row (its "⋯", as a dialog opened from it closed).
      const active = document.activeElement;
      const onRow = active?.closest(".conversation-row")?.querySelector<HTMLElement>("[data-chat]");
      if (onRow && onRow.dataset.chat === chat && !active?.closest(".floating-menu")) return true;
      return focusFirstOf([chat, ...neighbours]);
    },
    from,
  );
}

/**
 * Once `done` has taken `chats` out of the list, puts the focus on the row that took the place of
 * the first of them, or on the row before them at the list's end. One of them still shown (its
 * delete refused) keeps the focus itself.
 */
export function focusRowInPlaceOf(chats: readonly string[], done: Promise<unknown>, from?: Element | null): void {
  const neighbours = neighboursOf(chats);
  afterSettled(done, () => focusFirstOf([...chats, ...neighbours]), from);
}

/**
 * Once `done` has brought `chats` back into the list, puts the focus on the first of their rows in
 * the list's order; when none is shown (it went to a folded section), `otherwise` answers where
 * the focus goes instead (true once given).
 */
export function focusRowsBack(chats: readonly string[], done: Promise<unknown>, from?: Element | null, otherwise?: () => boolean): void {
  afterSettled(
    done,
    () => {
      const ids = shownRowKeys().map(chatOfKey);
      const back = ids.filter((id) => chats.includes(id));
      if (back.length > 0) return focusFirstOf(back);
      return otherwise?.() ?? false;
    },
    from,
  );
}
