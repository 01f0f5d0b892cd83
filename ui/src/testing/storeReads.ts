// Reads of the conversation store as the back-end answers them (`vertex_changes`, `vertex_manage`),
// made from the whole stores that tests write: each a whole read, numbered after every read made
// before it in the test file, so that the window takes it as the newest.
import type { Snapshot, StoreRead } from "../contract/records";
import { rowOf } from "../stores/chatRows";

let revision = 0;

/** `snapshot` as a whole read of the store, newer than every read made before it. */
export function wholeRead(snapshot: Snapshot): StoreRead {
  revision += 1;
  return {
    revision,
    whole: true,
    version: 6,
    consent: false,
    principal: "",
    project: "",
    retain: true,
    selected: "",
    removed: [],
    tails: {},
    rows: {},
    order: null,
    schedules: [],
    activity: [],
    ...snapshot,
    conversations: snapshot.conversations ?? [],
    chat_metadata: snapshot.chat_metadata ?? {},
  } as StoreRead;
}

/**
 * `read` as the back-end answers a window that names the chats whose messages it holds (`open`)
 * and those it asks for (`load`): every other chat but the selected one comes as a row.
 */
export function scopedRead(read: StoreRead, args: Record<string, unknown>): StoreRead {
  if (!Array.isArray(args.open)) return read;
  const given = new Set([...(args.open as string[]), ...((args.load as string[] | undefined) ?? []), ...(read.whole ? [read.selected] : [])]);
  const rows = { ...read.rows };
  const conversations = read.conversations.map((conversation) => {
    if (given.has(conversation.id) || read.rows[conversation.id]) return conversation;
    rows[conversation.id] = rowOf(conversation);
    return { ...conversation, messages: [] };
  });
  return { ...read, conversations, rows };
}

/** A test's answer to a store read: a whole store it wrote becomes a whole read; a read stays as it is. */
export function asStoreRead(answer: unknown, args: Record<string, unknown> = {}): unknown {
  if (typeof answer !== "object" || answer === null || "revision" in answer) return answer;
  return scopedRead(wholeRead(answer as Snapshot), args);
}

/** A change's arguments as the person's action gives them: without the held store's number and the chats whose messages it holds, which every change names. */
export function changeArgs(args: Record<string, unknown>): Record<string, unknown> {
  const { since: _since, open: _open, load: _load, ...rest } = args;
  return rest;
}
