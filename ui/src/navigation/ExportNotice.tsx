// Where an export wrote its file: a line at the foot of the window until it is closed or the next
// export replaces it, with a button that shows the file selected in its folder.
import { invokeCommand } from "../bridge";
import { translateText as t } from "../i18n";

export function ExportNotice({ path, onClose, onError }: { path: string; onClose: () => void; onError: (error: unknown) => void }) {
  // The back end shows only a file that its export wrote in this run, named by the path it answered.
  const reveal = () => void invokeCommand("vertex_export", { id: "", all: false, reveal: path }).catch(onError);
  return (
    <p className="export-notice" role="status">
      <span>{t("Conversación exportada en:")}</span> <code>{path}</code>
      <button type="button" className="export-notice-reveal" onClick={reveal}>
        {t("Mostrar en la carpeta")}
      </button>
      <button type="button" className="export-notice-close" title={t("Cerrar")} aria-label={t("Cerrar")} onClick={onClose}>
        ×
      </button>
    </p>
  );
}
