// The Papelera's actions and the chat list's selection of several rows. Moving chats to the
// Papelera shows a notice that brings them back ("Deshacer") for ten seconds; the keyboard code of
// the list calls `deleteChat` for the focused row. After each action the focus goes to the row that
// took the place of those that left, or to the rows brought back (rowFocus); `from` is the control
// that asked, which may keep the focus until the action has gone through.
import { create } from "zustand";
import { isShortcut } from "../shortcutKeys";
import { useChatStore } from "../stores/chat";
import { showError } from "./DesktopMenuBar";
import { chatOfKey, focusRow, shownRowKeys } from "./rowList";
import { focusRowInPlaceOf, focusRowsBack } from "./rowFocus";

/** How long the notice after a delete offers to undo it. */
export const UNDO_NOTICE_MS = 10_000;

type TrashNotice = { ids: string[]; serial: number };

type TrashState = {
  /** The chats the last delete moved to the Papelera, while their notice is shown. */
  notice: TrashNotice | null;
  /** A chat was deleted for good: the Papelera's heading stays, counting none once emptied, until a chat goes there again. */
  emptied: boolean;
  /** The rows picked with Ctrl or Shift, in the order picked; `anchor` is where a Shift range starts. */
  picked: string[];
  anchor?: string;
};

export const useChatTrash = create<TrashState>(() => ({ notice: null, emptied: false, picked: [] }));

let serial = 0;

async function each(action: "trash" | "untrash" | "purge", ids: string[]): Promise<string[]> {
  const done: string[] = [];
  for (const id of ids) {
    try {
      await useChatStore.getState().manage(action, id);
      done.push(id);
    } catch (error) {
      showError(error);
    }
  }
  return done;
}

/** Moves the chats to the Papelera, one after the other; a refused one is told and the others go. */
async function trashEach(ids: string[]): Promise<void> {
  const done = await each("trash", ids);
  useChatTrash.setState({ picked: [], anchor: undefined });
  if (done.length > 0) useChatTrash.setState({ notice: { ids: done, serial: ++serial }, emptied: false });
}

/** Moves the chats to the Papelera; the focus goes to the row that took their place. */
export function trashChats(ids: string[], from?: Element | null): Promise<void> {
  const done = trashEach(ids);
  focusRowInPlaceOf(ids, done, from);
  return done;
}

/** Deletes one chat (to the Papelera, with the notice): what the Delete key does on a focused row. */
export const deleteChat = (id: string, from?: Element | null) => trashChats([id], from);

/** Brings back what the notice names, puts the notice away and the focus on the first chat back. */
export async function undoTrash(from?: Element | null): Promise<void> {
  const notice = useChatTrash.getState().notice;
  useChatTrash.setState({ notice: null });
  if (!notice) return;
  const done = each("untrash", notice.ids);
  focusRowsBack(notice.ids, done, from);
  await done;
}

export const dismissTrashNotice = (shown: number) => {
  if (useChatTrash.getState().notice?.serial === shown) useChatTrash.setState({ notice: null });
};

/**
 * Brings one chat back from the Papelera with the focus on its row; when the list does not show it
 * (a folded section), `otherwise` says where the focus goes.
 */
export function restoreChat(id: string, from?: Element | null, otherwise?: () => boolean): Promise<string[]> {
  const done = each("untrash", [id]);
  focusRowsBack([id], done, from, otherwise);
  return done;
}
/**
 * Deletes one chat for good, or all of them: the Papelera's heading stays (marked before the rows
 * go, so that it is not drawn again anew), to take the focus once nothing is left under it.
 */
export function purgeChat(id: string): Promise<string[]> {
  useChatTrash.setState({ emptied: true });
  return each("purge", [id]);
}
export function emptyTrash(): Promise<void> {
  useChatTrash.setState({ emptied: true });
  return useChatStore.getState().manage("empty").catch(showError);
}

export async function archivePicked(): Promise<void> {
  const ids = useChatTrash.getState().picked;
  useChatTrash.setState({ picked: [], anchor: undefined });
  for (const id of ids) await useChatStore.getState().manage("archive", id, "true").catch(showError);
}

export const clearPicked = () => useChatTrash.setState({ picked: [], anchor: undefined });

/** Ctrl: adds or removes one row; Shift: every row from the anchor to this one, in `order`. */
export function pickChat(id: string, how: "toggle" | "range", order: string[]): void {
  const { picked, anchor } = useChatTrash.getState();
  if (how === "toggle" || !anchor || !order.includes(anchor)) {
    const next = picked.includes(id) ? picked.filter((one) => one !== id) : [...picked, id];
    useChatTrash.setState({ picked: next, anchor: id });
    return;
  }
  const [from, to] = [order.indexOf(anchor), order.indexOf(id)].sort((a, b) => a - b);
  // Once each: a pinned chat of a project stands in two sections.
  const range = [...new Set(order.slice(from, to + 1))];
  useChatTrash.setState({ picked: [...picked.filter((one) => !range.includes(one)), ...range] });
}

/**
 * The row's keys of this file: Delete sends it to the Papelera (with the notice); Ctrl+Space adds
 * it to the picked rows or takes it out; Shift+Up and Shift+Down pick it and the row above or
 * below, where the focus moves. True when the key was used.
 */
export function rowTrashKeys(
  event: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "shiftKey" | "altKey" | "metaKey"> & { currentTarget: HTMLElement; preventDefault: () => void },
  id: string,
): boolean {
  if (isShortcut({ ...event, isComposing: false }, "deleteRow")) {
    event.preventDefault();
    void deleteChat(id, event.currentTarget);
    return true;
  }
  if (event.key === " " && event.ctrlKey) {
    event.preventDefault();
    pickChat(id, "toggle", []);
    return true;
  }
  if (!event.shiftKey || event.ctrlKey || (event.key !== "ArrowUp" && event.key !== "ArrowDown")) return false;
  // The whole list's rows, those a long list leaves out of the page too.
  const keys = shownRowKeys();
  const at = keys.indexOf(event.currentTarget.dataset.result ?? "");
  const nextKey = at < 0 ? undefined : keys[at + (event.key === "ArrowUp" ? -1 : 1)];
  if (nextKey === undefined) return false;
  const next = chatOfKey(nextKey);
  event.preventDefault();
  // Walking on adds the next row; walking back over picked rows lets go of the one left.
  const { picked } = useChatTrash.getState();
  if (picked.includes(next) && picked.includes(id)) useChatTrash.setState({ picked: picked.filter((one) => one !== id) });
  else useChatTrash.setState({ picked: [...picked.filter((one) => one !== id && one !== next), id, next] });
  focusRow(nextKey);
  return true;
}
