// A read of the conversation store (`vertex_changes`, or a change's answer) laid over the store the
// window holds: everything when the read is whole, else the chats it gives in their new form, the
// chats gone taken out, and every other chat the very object the window already held, so that the
// views draw again only what changed. A chat given with its messages from the first one changed on
// (`tails`) keeps the window's first messages before them. A chat given as a row (`rows`) is held
// without messages, its row beside it.
import type { Conversation, HeldStore, StoreRead } from "../contract/records";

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
  const heldById = new Map(heldChats.map((conversation) => [conversation.id, conversation]));
  const changed = new Map<string, Conversation>();
  for (const conversation of read.conversations) {
    const laid = laidChat(heldById.get(conversation.id), conversation, read.tails?.[conversation.id]);
    if (!laid) return undefined;
    changed.set(conversation.id, laid);
  }
  const gone = new Set(read.removed);
  let conversations: Conversation[];
  if (read.order) {
    conversations = read.order.flatMap((id) => {
      const chat = changed.get(id) ?? heldById.get(id);
      return chat && !gone.has(id) ? [chat] : [];
    });
  } else {
    conversations = heldChats.filter((conversation) => !gone.has(conversation.id)).map((conversation) => changed.get(conversation.id) ?? conversation);
    // A chat the window did not hold yet, though the read gives no order: it goes at the end, as the store adds chats.
    const known = new Set(heldChats.map((conversation) => conversation.id));
    for (const conversation of changed.values()) if (!known.has(conversation.id)) conversations.push(conversation);
  }
  const rows = { ...(held.rows ?? {}) };
  for (const id of [...changed.keys(), ...gone]) {
    const row = read.rows?.[id];
    if (row && !gone.has(id)) rows[id] = row;
    else delete rows[id];
  }
  const marks: Marks = { ...(held.chat_metadata ?? {}) };
  for (const id of [...changed.keys(), ...gone]) {
    if (id in read.chat_metadata) marks[id] = read.chat_metadata[id];
    else delete marks[id];
  }
  return { ...held, ...settings, conversations, chat_metadata: marks, rows };
}
