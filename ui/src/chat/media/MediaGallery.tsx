// The pictures and videos the assistant generated in a turn (and the pictures a message imported
// from another assistant's export showed): one card per item, its bytes read
// once per page from the back-end's media store, zoomable, and saved where the person chooses.
import { useEffect, useState } from "react";
import { invokeCommand } from "../../bridge";
import { failureText } from "../../failure";
import type { MediaItem } from "../../contract/records";
import { translateText as t } from "../../i18n";
import { backEndText } from "../../backEndWords";

export type { MediaItem } from "../../contract/records";


/** One object address per media id, for the page's life. */
const mediaUrls = new Map<string, string>();

export function base64Bytes(data: string): Uint8Array {
  const binary = atob(data);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export async function loadMedia(chat: string, media: string): Promise<string> {
  const known = mediaUrls.get(media);
  if (known) return known;
  const answer = (await invokeCommand("vertex_media_read", { id: chat, media })) as { data?: unknown; mime?: unknown } | null;
  const data = typeof answer?.data === "string" ? answer.data : "";
  const blob = new Blob([base64Bytes(data) as BlobPart], { type: typeof answer?.mime === "string" ? answer.mime : "" });
  const url = URL.createObjectURL(blob);
  mediaUrls.set(media, url);
  return url;
}

export function MediaCard({ chat, item }: { chat: string; item: MediaItem }) {
  const video = item.kind === "video";
  // A picture imported from another assistant's export carries the name the export gave it.
  const label = item.prompt || (item.meta?.name ? `${t("Imagen importada")}: ${item.meta.name}` : t(video ? "Video generado" : "Imagen generada"));
  const [url, setUrl] = useState("");
  const [error, setError] = useState("");
  const [zoomed, setZoomed] = useState(false);
  const [note, setNote] = useState("");

  useEffect(() => {
    let live = true;
    setUrl("");
    setError("");
    loadMedia(chat, item.id).then(
      (address) => live && setUrl(address),
      (failure) => live && setError(failureText(failure)),
    );
    return () => {
      live = false;
    };
  }, [chat, item.id]);

  const save = async () => {
    setNote("");
    try {
      await invokeCommand("vertex_media_save", { id: chat, media: item.id });
      setNote(t("Guardado"));
    } catch (failure) {
      const text = failureText(failure);
      setNote(text.includes("cancelado") ? "" : text);
    }
  };

  const seconds = item.meta?.seconds;
  const caption = `${typeof seconds === "number" ? `${seconds} s · ` : ""}${item.meta?.aspect_ratio ?? ""}`;
  let body;
  if (error) body = <p className="media-error">{backEndText(error)}</p>;
  else if (!url) body = <p className="media-loading">{t("Cargando…")}</p>;
  else if (video) body = <video src={url} controls preload="metadata" aria-label={label} />;
  else
    body = (
      <button type="button" className="media-zoom" aria-label={t(zoomed ? "Reducir imagen" : "Ampliar imagen")} onClick={() => setZoomed(!zoomed)}>
        <img src={url} alt={label} />
      </button>
    );
  return (
    <figure className={`media-card${zoomed ? " zoomed" : ""}`}>
      {body}
      <figcaption>
        <span title={label}>{caption}</span>
        <button type="button" onClick={() => void save()}>
          {note || t("Guardar como…")}
        </button>
      </figcaption>
    </figure>
  );
}

export function MediaGallery({ chat, items }: { chat: string; items: MediaItem[] }) {
  if (items.length === 0) return null;
  return (
    <div className="media-gallery">
      {items.map((item) => (
        <MediaCard key={item.id} chat={chat} item={item} />
      ))}
    </div>
  );
}
