// What the chat list shows of a chat (how many messages, the start of the last one's text), read
// from the chat's row when the window holds the chat without its messages, else from its messages.
import type { ChatRow, Conversation, HeldStore } from "../contract/records";

const PREVIEW_CHARACTERS = 160;

/** A chat's row made from the messages the window holds. */
export function rowOf(conversation: Conversation): ChatRow {
  const messages = conversation.messages ?? [];
  const content = messages[messages.length - 1]?.content;
  const last = typeof content === "string" && content ? Array.from(content).slice(0, PREVIEW_CHARACTERS).join("") : null;
  return { count: messages.length, last };
}

/** What the list shows of `conversation`, a chat of `snapshot`. */
export function chatRow(snapshot: HeldStore | undefined, conversation: Conversation): ChatRow {
  return snapshot?.rows?.[conversation.id] ?? rowOf(conversation);
}

/** Whether the window holds the messages of chat `id` (a chat of no messages holds them all). */
export function holdsMessages(snapshot: HeldStore | undefined, id: string): boolean {
  const row = snapshot?.rows?.[id];
  return row === undefined || row.count === 0;
}

/**
 * `snapshot` without the messages of the chats outside `open`: each such chat holds its row
 * instead. The same object when there is nothing to let go.
 */
export function withoutClosedMessages(snapshot: HeldStore, open: ReadonlySet<string>): HeldStore {
  const conversations = snapshot.conversations ?? [];
  if (!conversations.some((conversation) => !open.has(conversation.id) && (conversation.messages?.length ?? 0) > 0)) return snapshot;
  const rows = { ...(snapshot.rows ?? {}) };
  const kept = conversations.map((conversation) => {
    if (open.has(conversation.id) || (conversation.messages?.length ?? 0) === 0) return conversation;
    rows[conversation.id] = rowOf(conversation);
    return { ...conversation, messages: [] };
  });
  return { ...snapshot, conversations: kept, rows };
}
