// The edit of a sent message under way in this window: which message of which chat, the text as
// the person changes it and the files it keeps. One at a time; opening another, or leaving, drops
// the one open. `returning` names the message whose "Editar" takes the focus back once its box
// closes without sending.
import { create } from "zustand";
import type { ChatMessage } from "../stores/chat";
import { sentAttachments, type SentAttachment } from "./ChatFiles";

export type MessageEdit = { chat: string; index: number; text: string; attachments: SentAttachment[] };

type MessageEditState = {
  editing?: MessageEdit;
  returning?: { chat: string; index: number };
};

export const useMessageEdit = create<MessageEditState>()(() => ({}));

/** Opens the box of message `index` of `chat` with its text and files (or those given back by a send that failed). */
export function openEdit(chat: string, index: number, message: ChatMessage, again?: Omit<MessageEdit, "chat" | "index">): void {
  const text = again?.text ?? (typeof message.content === "string" ? message.content : "");
  useMessageEdit.setState({ editing: { chat, index, text, attachments: again?.attachments ?? sentAttachments(message.attachments) }, returning: undefined });
}

export function changeEdit(change: Partial<Pick<MessageEdit, "text" | "attachments">>): void {
  useMessageEdit.setState((state) => (state.editing ? { editing: { ...state.editing, ...change } } : state));
}

/** Closes the box without sending: everything stays as it was and the message's "Editar" takes the focus. */
export function cancelEdit(): void {
  const editing = useMessageEdit.getState().editing;
  useMessageEdit.setState({ editing: undefined, returning: editing && { chat: editing.chat, index: editing.index } });
}

/** Closes the box as its edit is sent. */
export function closeEdit(): void {
  useMessageEdit.setState({ editing: undefined, returning: undefined });
}

/** The edit open on message `index` of `chat`, if any. */
export const editOf = (chat: string | undefined, index: number) => (state: MessageEditState) =>
  state.editing && state.editing.chat === chat && state.editing.index === index ? state.editing : undefined;
