// Files into the composer: pasted images and files, files dropped on the window, the attach menu.
import { invokeCommand } from "../bridge";
import { translateText as t } from "../i18n";
import { ensureChat, useChatStore } from "../stores/chat";
import { useChatSideData, type Attachment } from "../stores/chatData";

export const PASTE_TOO_LARGE =
  "El pegado de imágenes admite hasta 8 MB. Usa Adjuntar para archivos de hasta 500 MB con procesamiento local.";

const setAttachments = (list: unknown) => useChatSideData.setState({ attachments: Array.isArray(list) ? (list as Attachment[]) : [] });

/** The name a pasted image is attached under, by its type. */
export function pastedImageName(mime: string): string {
  return mime === "image/jpeg" ? "imagen.jpg" : "imagen.png";
}

/**
 * Sends a pasted image (its bytes in Base64, as the shell read them from the clipboard) to the chat's
 * attachments; the back end builds it in memory, and nothing is stored until it joins the chat.
 */
export async function pasteImage(mime: string, data: string): Promise<void> {
  const id = await ensureChat();
  setAttachments(await invokeCommand("intake_paste", { id, name: pastedImageName(mime), data }));
}

/** An image too large to paste: only the notice. */
export function pasteTooLarge(): void {
  useChatStore.setState({ error: t(PASTE_TOO_LARGE) });
}

/** Registers files for the chat: the dropped paths, or the system's file dialog with none. */
export async function pickFiles(paths: string[] | null): Promise<void> {
  const id = await ensureChat();
  setAttachments(await invokeCommand("intake_pick", { id, paths }));
}

export async function removeAttachment(chat: string, attachment: string): Promise<void> {
  setAttachments(await invokeCommand("intake_remove", { id: chat, attachment }));
}

export async function authoriseFolder(): Promise<void> {
  const id = await ensureChat();
  await invokeCommand("agent_scope", { id });
}

/** The intake strip's figures: megabytes read and in all, each to the nearest whole number. */
export function intakeMegabytes(read: unknown, total: unknown): string {
  const mb = (value: unknown) => Math.round((typeof value === "number" ? value : 0) / 1_000_000);
  return `${mb(read)} / ${mb(total)} MB`;
}
