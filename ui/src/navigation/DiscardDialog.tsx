// The question asked before anything of the person's goes for good (chats deleted for good, the
// Papelera emptied, the saved history turned off): what will go, in their language, Cancelar
// first, an optional way to keep a copy, and the button that does it. Nothing happens unless that
// button is pressed; Escape, Cancelar or the backdrop leave everything as it was.
import { useRef, type FormEvent, type ReactNode } from "react";
import { translateText as t } from "../i18n";
import { useModalLayer } from "../modalLayer";

export type DiscardDialogProps = {
  /** The dialog's name and its confirming button's text. */
  action: string;
  title: string;
  detail: ReactNode;
  className?: string;
  /** A control between Cancelar and the action (an export first, say). */
  extra?: ReactNode;
  opener?: Element | null;
  onCancel: () => void;
  onConfirm: () => void;
};

export function DiscardDialog({ action, title, detail, className = "", extra, opener, onCancel, onConfirm }: DiscardDialogProps) {
  const form = useRef<HTMLFormElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  useModalLayer(form, { onEscape: onCancel, initialFocus: cancel, opener });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onConfirm();
  };
  return (
    <div className="modal-backdrop">
      <form ref={form} className={`modal discard-dialog ${className}`.trim()} role="alertdialog" aria-modal="true" aria-label={action} onSubmit={submit}>
        <h2>{title}</h2>
        <p>{detail}</p>
        <div className="modal-actions">
          <button ref={cancel} type="button" onClick={onCancel}>
            {t("Cancelar")}
          </button>
          {extra}
          <button type="submit" className="danger">
            {action}
          </button>
        </div>
      </form>
    </div>
  );
}
