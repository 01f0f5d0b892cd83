// A read of the conversation store (`vertex_changes`, or a change's answer) laid over the store the
// window holds: everything when the read is whole, else the chats it gives in their new form, the
// chats gone taken out, and every other chat the very object the window already held, so that the
// views draw again only what changed. A chat given with its messages from the first one changed on
// (`tails`) keeps the window's first messages before them. A chat given as a row (`rows`) is held
// without messages, its row beside it. What a read gives as it was held (a row, a chat's marks, a
// chat) stays the held object, and a list or map is copied only where a value changed: on a home of
// thousands of chats, a copy of every chat's row or marks costs more than all the rest of a change.
import type { Conversation, HeldStore, StoreRead } from "../contract/records";
import { shareData } from "./sharedSnapshot";

type Marks = Record<string, Record<string, unknown>>;

/** A chat given from its first changed message on, laid after the messages the window holds before it; none when it holds too few. */
function laidChat(held: Conversation | undefined, given: Conversation, from: number | undefined): Conversation | undefined {
  if (from === undefined) return given;
  const kept = held?.messages ?? [];
  if (kept.length < from) return undefined;
  return { ...given, messages: [...kept.slice(0, from), ...(given.messages ?? [])] };
}

/** The store the window holds once `read` is laid over `held` (which it may be read after); none when
 * a chat's messages cannot be laid over those held (the window then reads the whole store). */
export function applyStoreRead(held: HeldStore | undefined, read: StoreRead): HeldStore | undefined {
  const { version, consent, principal, project, retain, selected } = read;
  const settings: HeldStore = { version, consent, principal, project, retain, selected };
  if (read.whole || !held) {
    return {
      ...settings,
      schedules: read.schedules ?? [],
      chat_metadata: read.chat_metadata,
      conversations: read.conversations,
      rows: read.rows ?? {},
      activity: read.activity ?? [],
    };
  }
  const heldChats = held.conversations ?? [];
  // A read of a few chats among thousands: the held chats are looked up by id only when it gives
  // some, and the lists and maps are copied only where it changes them.
  let heldById: Map<string, Conversation> | undefined;
  let looked = 0;
  const heldChat = (id: string) => {
    looked += 1;
    if (!heldById && looked <= 4) return heldChats.find((conversation) => conversation.id === id);
    heldById ??= new Map(heldChats.map((conversation) => [conversation.id, conversation]));
    return heldById.get(id);
  };
  const changed = new Map<string, Conversation>();
  // The chats given whose form differs from the one held.
  let differ = 0;
  for (const conversation of read.conversations) {
    const before = heldChat(conversation.id);
    const laid = laidChat(before, conversation, read.tails?.[conversation.id]);
    if (!laid) return undefined;
    const shared = shareData(before, laid);
    if (shared !== before) differ += 1;
    changed.set(conversation.id, shared);
  }
  const gone = new Set(read.removed);
  let conversations: Conversation[];
  if (read.order) {
    conversations = read.order.flatMap((id) => {
      const chat = changed.get(id) ?? heldChat(id);
      return chat && !gone.has(id) ? [chat] : [];
    });
  } else if (differ === 0 && gone.size === 0) {
    conversations = heldChats;
  } else {
    conversations = heldChats.filter((conversation) => !gone.has(conversation.id)).map((conversation) => changed.get(conversation.id) ?? conversation);
    // A chat the window did not hold yet, though the read gives no order: it goes at the end, as the store adds chats.
    for (const conversation of changed.values()) if (!heldChat(conversation.id)) conversations.push(conversation);
  }
  const touched = [...changed.keys(), ...gone];
  const heldRows = held.rows ?? {};
  let rows = heldRows;
  for (const id of touched) {
    const row = read.rows?.[id];
    const next = row && !gone.has(id) ? shareData(heldRows[id], row) : undefined;
    if (next === heldRows[id] && (next !== undefined || !(id in heldRows))) continue;
    if (rows === heldRows) rows = { ...heldRows };
    if (next) rows[id] = next;
    else delete rows[id];
  }
  const heldMarks: Marks = held.chat_metadata ?? {};
  let marks = heldMarks;
  for (const id of touched) {
    const given = id in read.chat_metadata;
    if (!given && !(id in heldMarks)) continue;
    const next = given ? shareData(heldMarks[id], read.chat_metadata[id]) : undefined;
    if (given && id in heldMarks && next === heldMarks[id]) continue;
    if (marks === heldMarks) marks = { ...heldMarks };
    if (given) marks[id] = next!;
    else delete marks[id];
  }
  const next: HeldStore = { ...held, ...settings, conversations, chat_metadata: marks, rows };
  return sameMembers(held, next) ? held : next;
}

/** Whether `a` and `b` hold the very same value under each of their names. */
export function sameMembers(a: object, b: object): boolean {
  const aKeys = Object.keys(a);
  if (aKeys.length !== Object.keys(b).length) return false;
  return aKeys.every((key) => Object.hasOwn(b, key) && (a as Record<string, unknown>)[key] === (b as Record<string, unknown>)[key]);
}
