// Files into the composer: pasted images and files, files dropped on the window, the attach menu.
import { invokeCommand } from "../bridge";
import { translateText as t } from "../i18n";
import { ensureChat, useChatStore } from "../stores/chat";
import { useChatSideData, type Attachment } from "../stores/chatData";
import { bytesToBase64 } from "./send";

export const PASTE_LIMIT_BYTES = 8_000_000;
export const PASTE_TOO_LARGE =
  "El pegado de imágenes admite hasta 8 MB. Usa Adjuntar para archivos de hasta 500 MB con procesamiento local.";

const setAttachments = (list: unknown) => useChatSideData.setState({ attachments: Array.isArray(list) ? (list as Attachment[]) : [] });

/** The first image of a paste, or nothing when the paste holds no image (an ordinary text paste). */
export function pastedImage(files: ArrayLike<File>): File | undefined {
  return Array.from(files).find((file) => file.type.startsWith("image/"));
}

/** What a paste brings to attach: the paths of files a file manager copied, else an image. */
export type PastedFiles = { paths: string[] } | { image: File };

/** The clipboard's part a paste takes, as the page reads it. */
type PasteData = Pick<DataTransfer, "getData"> & { files?: ArrayLike<File>; items?: ArrayLike<Pick<DataTransferItem, "kind" | "getAsFile">> };

/**
 * What a paste attaches, or nothing for an ordinary paste of text: files copied in a file manager
 * (its list of addresses, or the GNOME form, "copy" or "cut" and the addresses) go as picked files
 * do; else the first image among its files or items, as the image's bytes.
 */
export function pastedFiles(data: PasteData | null | undefined): PastedFiles | undefined {
  if (!data) return undefined;
  const paths = droppedPaths(data.getData("text/uri-list") || data.getData("x-special/gnome-copied-files"));
  if (paths.length > 0) return { paths };
  const itemFiles = Array.from(data.items ?? [])
    .filter((item) => item.kind === "file")
    .map((item) => item.getAsFile())
    .filter((file): file is File => file !== null);
  const image = pastedImage(data.files ?? []) ?? pastedImage(itemFiles);
  return image ? { image } : undefined;
}

function readBytes(file: File): Promise<Uint8Array> {
  if (typeof file.arrayBuffer === "function") return file.arrayBuffer().then((buffer) => new Uint8Array(buffer));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

/** Sends a pasted image to the chat's attachments; an image over 8 MB only shows the notice. */
export async function pasteImage(file: File): Promise<void> {
  if (file.size > PASTE_LIMIT_BYTES) {
    useChatStore.setState({ error: t(PASTE_TOO_LARGE) });
    return;
  }
  const data = bytesToBase64(await readBytes(file));
  const id = await ensureChat();
  setAttachments(await invokeCommand("intake_paste", { id, name: file.name || "imagen.png", data }));
}

/**
 * The local paths of a drop: the file addresses of its URI list (the form a desktop file manager
 * drops files in), decoded. Comment lines and addresses of other schemes are left out.
 */
export function droppedPaths(uriList: string): string[] {
  const paths: string[] = [];
  for (const line of uriList.split(/\r?\n/)) {
    const entry = line.trim();
    if (!entry || entry.startsWith("#")) continue;
    try {
      const url = new URL(entry);
      if (url.protocol !== "file:" || (url.host !== "" && url.host !== "localhost")) continue;
      paths.push(decodeURIComponent(url.pathname));
    } catch {
      continue;
    }
  }
  return paths;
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
