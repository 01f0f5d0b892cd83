// A read of the conversation store (`vertex_changes`, or a change's answer) laid over the store the
// window holds: everything when the read is whole, else the chats it gives in their new form, the
// chats gone taken out, and every other chat the very object the window already held, so that the
// views draw again only what changed.
import type { Conversation, Snapshot, StoreRead } from "../contract/records";

type Marks = Record<string, Record<string, unknown>>;

/** The store the window holds once `read` is laid over `held` (which it may be read after). */
export function applyStoreRead(held: Snapshot | undefined, read: StoreRead): Snapshot {
  const { version, consent, principal, project, retain, selected } = read;
  const settings: Snapshot = { version, consent, principal, project, retain, selected };
  if (read.whole || !held) {
    return { ...settings, schedules: read.schedules ?? [], chat_metadata: read.chat_metadata, conversations: read.conversations, activity: read.activity ?? [] };
  }
  const changed = new Map(read.conversations.map((conversation) => [conversation.id, conversation]));
  const gone = new Set(read.removed);
  const heldChats = held.conversations ?? [];
  let conversations: Conversation[];
  if (read.order) {
    const byId = new Map(heldChats.map((conversation) => [conversation.id, conversation]));
    conversations = read.order.flatMap((id) => {
      const chat = changed.get(id) ?? byId.get(id);
      return chat && !gone.has(id) ? [chat] : [];
    });
  } else {
    conversations = heldChats.filter((conversation) => !gone.has(conversation.id)).map((conversation) => changed.get(conversation.id) ?? conversation);
    // A chat the window did not hold yet, though the read gives no order: it goes at the end, as the store adds chats.
    const known = new Set(heldChats.map((conversation) => conversation.id));
    for (const conversation of read.conversations) if (!known.has(conversation.id)) conversations.push(conversation);
  }
  const marks: Marks = { ...(held.chat_metadata ?? {}) };
  for (const id of [...changed.keys(), ...gone]) {
    if (id in read.chat_metadata) marks[id] = read.chat_metadata[id];
    else delete marks[id];
  }
  return { ...held, ...settings, conversations, chat_metadata: marks };
}
