// A sent message open for editing: a box with its text and its files, each removable. Enter or
// "Enviar" sends the edit as a new version of the turn; Escape or "Cancelar" closes it and leaves
// everything as it was. The box takes the focus as it opens, its text's end selected for typing.
import { useLayoutEffect, useRef, type FormEvent, type KeyboardEvent } from "react";
import { translateText as t } from "../i18n";
import { formatByteSize } from "./ChatFiles";
import { useBoxHeight } from "./composerBoxHeight";
import { cancelEdit, changeEdit, type MessageEdit } from "./messageEdit";
import { STOP_TO_CHANGE } from "./send";

type Props = {
  edit: MessageEdit;
  /** The list refuses presses: the edit cannot be sent yet. */
  blocked: boolean;
  /** A turn runs in the chat: the sentence that says so stands under the box. */
  running: boolean;
  onSend: (edit: MessageEdit) => void;
};

export function MessageEditor({ edit, blocked, running, onSend }: Props) {
  const box = useRef<HTMLTextAreaElement>(null);
  const list = useRef<HTMLUListElement>(null);
  useBoxHeight(box, edit.text, "");
  useLayoutEffect(() => {
    const node = box.current;
    if (!node) return;
    node.focus();
    node.setSelectionRange(node.value.length, node.value.length);
  }, []);
  const blank = !edit.text.trim();
  const send = () => {
    if (blocked || blank) return;
    onSend(edit);
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    send();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLFormElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      cancelEdit();
      return;
    }
    if (event.target !== box.current || event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing || event.repeat) return;
    event.preventDefault();
    send();
  };
  const remove = (index: number) => {
    const attachments = edit.attachments.filter((_, at) => at !== index);
    changeEdit({ attachments });
    // The focus goes to the next file's remove button, else the previous one's, else the box.
    const buttons = list.current?.querySelectorAll<HTMLButtonElement>(".attachment-remove");
    const next = buttons?.[index + 1] ?? buttons?.[index - 1];
    (next ?? box.current)?.focus();
  };
  return (
    <form className="message-editor" aria-label={t("Editar mensaje")} onSubmit={submit} onKeyDown={onKeyDown}>
      <textarea
        ref={box}
        aria-label={t("Texto del mensaje")}
        value={edit.text}
        maxLength={16000}
        rows={1}
        onChange={(event) => changeEdit({ text: event.target.value })}
      />
      {edit.attachments.length > 0 && (
        <ul ref={list} className="attachment-chips" aria-label={t("Adjuntos")}>
          {edit.attachments.map((attachment, index) => (
            <li key={attachment.id} className="attachment-chip" data-attachment={attachment.id}>
              <span className="attachment-name">{attachment.name}</span> <small>{formatByteSize(attachment.bytes ?? Number.NaN)}</small>
              <button
                type="button"
                className="attachment-remove"
                title={`${t("Quitar archivo")}: ${attachment.name}`}
                aria-label={`${t("Quitar archivo")}: ${attachment.name}`}
                onClick={() => remove(index)}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      {running && <p className="message-editor-note">{t(STOP_TO_CHANGE)}</p>}
      <div className="message-editor-actions">
        <button type="button" onClick={cancelEdit}>
          {t("Cancelar")}
        </button>
        <button type="submit" className="primary" aria-disabled={blocked || blank || undefined}>
          {t("Enviar")}
        </button>
      </div>
    </form>
  );
}
