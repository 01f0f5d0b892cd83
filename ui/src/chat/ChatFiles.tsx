// A chat's files: the thumbnail of an attached image, which opens the image editor, the files of a
// sent message, and the rail's "Archivos del chat" card with the stored references and the local
// analysis.
import { useEffect, useRef, useState } from "react";
import { invokeCommand } from "../bridge";
import { failureText } from "../failure";
import type { ReferenceStatus } from "../contract/backend";
import { translateText as t } from "../i18n";
import { backEndText } from "../backEndWords";
import { numberText } from "../formats";
import { ImageViewer, type ImageRecord } from "./media/ImageViewer";

/** A byte count in decimal units with at most one decimal, or a dash. */
export function formatByteSize(n: number): string {
  if (!Number.isFinite(n) || n < 0) return "—";
  const format = (value: number) => numberText(value, { maximumFractionDigits: 1 });
  if (n >= 1_000_000) return `${format(n / 1_000_000)} MB`;
  if (n >= 1_000) return `${format(n / 1_000)} KB`;
  return `${format(n)} B`;
}


export function asImageRecord(value: unknown): ImageRecord {
  const fields = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  return {
    id: typeof fields.id === "string" ? fields.id : "",
    name: typeof fields.name === "string" ? fields.name : "",
    preview: typeof fields.preview === "string" ? fields.preview : undefined,
    has_source: fields.has_source === true,
    edited: fields.edited === true,
  };
}

type ThumbnailProps = { chat: string; attachment: string; name?: string; preview?: string; onRemove?: () => void };

export function ImageThumbnail({ chat, attachment, name, preview, onRemove }: ThumbnailProps) {
  const [address, setAddress] = useState(preview);
  const [opened, setOpened] = useState<ImageRecord | undefined>(undefined);
  const [error, setError] = useState("");

  useEffect(() => {
    if (preview) return;
    let live = true;
    invokeCommand("intake_image_preview", { id: chat, attachment }).then(
      (answer) => {
        const record = asImageRecord(answer);
        if (live && record.preview) setAddress(record.preview);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [chat, attachment, preview]);

  // Each open and each close; an answer that comes after a newer one is dropped.
  const request = useRef(0);
  const open = async () => {
    const mine = ++request.current;
    // The picture the thumbnail holds is the one the back-end keeps: the editor opens on it at once,
    // and the back-end's record (whether the original is on disk) follows. A refusal closes it.
    if (address) {
      setError("");
      setOpened({ id: attachment, name, preview: address });
    }
    try {
      const record = asImageRecord(await invokeCommand("intake_image_preview", { id: chat, attachment }));
      if (request.current !== mine) return;
      setError("");
      // The same picture keeps the preview the editor already decodes.
      setOpened((shown) => (shown && shown.preview === record.preview ? { ...record, preview: shown.preview } : record));
    } catch (failure) {
      if (request.current !== mine) return;
      setOpened(undefined);
      setError(failureText(failure));
    }
  };
  const close = () => {
    request.current += 1;
    setOpened(undefined);
  };

  return (
    <span className="image-thumbnail-wrap">
      <button type="button" className="image-thumbnail" aria-label={t("Abrir imagen")} title={t("Abrir imagen")} onClick={() => void open()}>
        {address ? <img src={address} alt={name || t("Imagen adjunta")} /> : <span aria-hidden="true">▧</span>}
      </button>
      {onRemove && (
        <button type="button" className="remove-image" aria-label={t("Quitar imagen")} title={t("Quitar imagen")} onClick={onRemove}>
          ×
        </button>
      )}
      {error && <span role="status">{backEndText(error)}</span>}
      {opened && <ImageViewer chat={chat} image={opened} onClose={close} />}
    </span>
  );
}

/** An attachment of a sent message: its id, name, size and type (`mime`, else `type`). */
export type SentAttachment = { id: string; name: string; bytes?: number; mime: string };

/** The attachments a sent message shows, in its order; records without an id are left out. */
export function sentAttachments(value: unknown): SentAttachment[] {
  if (!Array.isArray(value)) return [];
  const shown: SentAttachment[] = [];
  for (const entry of value) {
    const fields = entry && typeof entry === "object" ? (entry as Record<string, unknown>) : {};
    if (typeof fields.id !== "string" || !fields.id) continue;
    const mime = typeof fields.mime === "string" ? fields.mime : typeof fields.type === "string" ? fields.type : "";
    shown.push({
      id: fields.id,
      name: typeof fields.name === "string" ? fields.name : "",
      bytes: typeof fields.bytes === "number" ? fields.bytes : undefined,
      mime,
    });
  }
  return shown;
}

/**
 * A sent message's files: its pictures as thumbnails, every other file as a chip with its name and
 * size that opens the file as the chat opens an attachment (`onOpen`).
 */
export function SentAttachments({
  chat,
  attachments,
  disabled,
  onOpen,
}: {
  chat: string;
  attachments: SentAttachment[];
  disabled: boolean;
  onOpen: (attachment: SentAttachment) => void;
}) {
  if (attachments.length === 0) return null;
  return (
    <div className="sent-attachments">
      {attachments.map((attachment) =>
        attachment.mime.startsWith("image/") ? (
          <ImageThumbnail key={attachment.id} chat={chat} attachment={attachment.id} name={attachment.name} />
        ) : (
          <button
            key={attachment.id}
            type="button"
            className="sent-attachment"
            title={`${t("Analizar localmente")}: ${attachment.name}`}
            disabled={disabled}
            onClick={() => onOpen(attachment)}
          >
            <span className="attachment-name">{attachment.name}</span> <small>{formatByteSize(attachment.bytes ?? Number.NaN)}</small>
          </button>
        ),
      )}
    </div>
  );
}

export type FileReference = { id: string; name?: string; bytes?: number; status?: ReferenceStatus };

export function ChatFilesPanel({
  references,
  busy,
  onAnalyze,
  onSelect,
}: {
  references: FileReference[];
  busy: boolean;
  onAnalyze: (id: string) => void;
  onSelect: () => void;
}) {
  return (
    <details className="rail-card attachment-library">
      <summary>
        {t("Archivos del chat")} {references.length}
      </summary>
      {references.length === 0 && <p className="rail-empty">{t("Aún no hay archivos asociados a esta conversación.")}</p>}
      {references.map((reference) => {
        const name = reference.name ?? "";
        const size = formatByteSize(typeof reference.bytes === "number" ? reference.bytes : NaN);
        let state = "Archivo no disponible para análisis local";
        if (reference.status === "LOCAL_REFERENCE_READY") state = "Seleccionado para este chat";
        else if (reference.status === "RESELECT_REQUIRED") state = "Referencia conservada; lectura sin autorizar";
        return (
          <div key={reference.id} className="attachment-library-item">
            <strong>{name}</strong>
            <small>
              {size} · {t(state)}
            </small>
            {reference.status === "LOCAL_REFERENCE_READY" && (
              <button type="button" aria-label={`${t("Analizar localmente")}: ${name}`} disabled={busy} onClick={() => onAnalyze(reference.id)}>
                {t("Analizar localmente")}
              </button>
            )}
            {reference.status === "RESELECT_REQUIRED" && (
              <>
                <small>{t("Vuelve a seleccionar este archivo para autorizar su lectura.")}</small>
                <button type="button" aria-label={`${t("Volver a seleccionar")}: ${name}`} disabled={busy} onClick={onSelect}>
                  {t("Volver a seleccionar")}
                </button>
              </>
            )}
          </div>
        );
      })}
      <button type="button" disabled={busy} onClick={onSelect}>
        {t("Seleccionar archivos")}
      </button>
      <small className="rail-note">{t("El análisis local no transfiere el archivo original.")}</small>
    </details>
  );
}
