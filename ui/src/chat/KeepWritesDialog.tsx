// Asked before an edit or a regenerate sets aside a turn that wrote files in the folder (by its
// operations, its mission or a saved report): setting it aside undoes nothing, and the person
// goes on or stays where they were. Cancelar takes the focus first; Escape cancels.
import { useRef, useState, type FormEvent, type ReactNode } from "react";
import { focusedElement } from "../focusReturn";
import { translateText as t } from "../i18n";
import { layerOpener, useModalLayer } from "../modalLayer";

export const WRITES_STAY = "Los archivos que escribió esta respuesta siguen en la carpeta; deshazlos en sus tarjetas si ya no los quieres.";

type Props = { opener?: Element | null; onCancel: () => void; onContinue: () => void };

export function KeepWritesDialog({ opener, onCancel, onContinue }: Props) {
  const form = useRef<HTMLFormElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  useModalLayer(form, { onEscape: onCancel, initialFocus: cancel, opener });
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onContinue();
  };
  return (
    <div className="modal-backdrop">
      <form ref={form} className="modal keep-writes-dialog" role="alertdialog" aria-modal="true" aria-label={t(WRITES_STAY)} onSubmit={submit}>
        <p>{t(WRITES_STAY)}</p>
        <div className="modal-actions">
          <button ref={cancel} type="button" onClick={onCancel}>
            {t("Cancelar")}
          </button>
          <button type="submit" className="primary">
            {t("Continuar")}
          </button>
        </div>
      </form>
    </div>
  );
}

/**
 * The question before a change that sets aside turns which wrote files: `ask(writes, go)` runs `go`
 * at once when `writes` is false, else once the person chooses "Continuar".
 */
export function useAskFirst(): { ask: (writes: boolean, go: () => void) => void; dialog: ReactNode } {
  const [asking, setAsking] = useState<{ go: () => void; opener?: Element | null } | null>(null);
  const ask = (writes: boolean, go: () => void) => {
    if (!writes) go();
    else setAsking({ go, opener: layerOpener(focusedElement()) });
  };
  const dialog = asking && (
    <KeepWritesDialog
      opener={asking.opener}
      onCancel={() => setAsking(null)}
      onContinue={() => {
        setAsking(null);
        asking.go();
      }}
    />
  );
  return { ask, dialog };
}
