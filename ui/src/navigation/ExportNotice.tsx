// Where an export wrote its file: a line at the foot of the window until it is closed or the next
// export replaces it.
import { translateText as t } from "../i18n";

export function ExportNotice({ path, onClose }: { path: string; onClose: () => void }) {
  return (
    <p className="export-notice" role="status">
      <span>{t("Conversación exportada en:")}</span> <code>{path}</code>
      <button type="button" className="export-notice-close" title={t("Cerrar")} aria-label={t("Cerrar")} onClick={onClose}>
        ×
      </button>
    </p>
  );
}
