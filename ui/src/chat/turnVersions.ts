// New versions of a turn: an edited message sent in place of the one it edits, an answer
// regenerated (or retried after it failed) from the person's message above it. Each is a send of
// the chat's (send.ts) that names the message it replaces, the time that message was stored at
// (the back-end refuses when the chat changed meanwhile) and the files the new version keeps.
import type { ChatMessage } from "../stores/chat";
import { useChatStore } from "../stores/chat";
import { closeEdit, openEdit, type MessageEdit } from "./messageEdit";
import { sendMessage, type TurnReplacement } from "./send";
import { sentAttachments } from "./ChatFiles";
import { turnStart } from "./versions";

const record = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

export function chatMessages(chat: string): ChatMessage[] {
  return useChatStore.getState().data?.conversations?.find((conversation) => conversation.id === chat)?.messages ?? [];
}

/** The replacement of the person's message `index`, keeping the files `keep`: researched as its turn was. */
export function replacementOf(message: ChatMessage, index: number, keep: string[]): TurnReplacement {
  return {
    edit: index,
    previous: typeof message.time === "number" ? message.time : null,
    keep,
    research: record(message.request_routing).research === true,
  };
}

/** Sends an edit as a new version of its turn; a send refused gives the box back with what was in it. */
export async function sendEdit(edit: MessageEdit): Promise<void> {
  const message = chatMessages(edit.chat)[edit.index];
  if (message?.role !== "user") return;
  const keep = edit.attachments.map((attachment) => attachment.id);
  await sendMessage(edit.text, edit.chat, {
    replace: replacementOf(message, edit.index, keep),
    clearDraft: closeEdit,
    restoreDraft: (text) => openEdit(edit.chat, edit.index, message, { text, attachments: edit.attachments }),
  });
}

/** Runs the turn of the answer at `index` again from the person's message above it, with its text and files. */
export async function regenerate(chat: string, index: number): Promise<void> {
  const messages = chatMessages(chat);
  const at = turnStart(messages, index);
  if (at === undefined) return;
  const message = messages[at];
  const text = typeof message.content === "string" ? message.content : "";
  const keep = sentAttachments(message.attachments).map((attachment) => attachment.id);
  await sendMessage(text, chat, { replace: replacementOf(message, at, keep) });
}
