// The list of every keyboard shortcut, in the person's language: the window's (from the table of
// shortcuts), those of the chat list, of the messages and of text fields. Opened by Ctrl+/ and from "Ayuda".
import { useRef } from "react";
import "./shortcuts.css";
import { translateText as t } from "../i18n";
import { useModalLayer } from "../modalLayer";
import { EDITING_KEYS, LIST_KEYS, MESSAGE_KEYS, PANEL_KEYS, SHORTCUTS } from "../shortcutKeys";

type Row = { keys: string; label: string };

function Group({ title, rows }: { title: string; rows: readonly Row[] }) {
  return (
    <section className="shortcut-group">
      <h3>{t(title)}</h3>
      <table>
        <thead>
          <tr>
            <th scope="col">{t("Teclas")}</th>
            <th scope="col">{t("Acción")}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.keys + row.label}>
              <td>
                <kbd>{t(row.keys)}</kbd>
              </td>
              <td>{t(row.label)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

export function ShortcutsDialog({ onClose }: { onClose: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  useModalLayer(dialog, { onEscape: onClose });
  return (
    <div className="modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={dialog} className="modal shortcuts-dialog" role="dialog" aria-modal="true" aria-label={t("Atajos de teclado")}>
        <h2>{t("Atajos de teclado")}</h2>
        <div className="shortcut-groups">
          <Group title="En todo momento" rows={SHORTCUTS} />
          <Group title="En la lista de chats" rows={LIST_KEYS} />
          <Group title="En los mensajes" rows={MESSAGE_KEYS} />
          <Group title="En el panel lateral" rows={PANEL_KEYS} />
          <Group title="Al escribir" rows={Object.values(EDITING_KEYS)} />
        </div>
        <button type="button" onClick={onClose}>
          {t("Cerrar")}
        </button>
      </div>
    </div>
  );
}
