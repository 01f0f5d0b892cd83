// Where an export wrote its file: a line at the foot of the window until it is closed or the next
// export replaces it, with a button that shows the file selected in its folder. Every way to export
// (the menu "Archivo", the chat's heading menu, "export all" in the connection's card) goes through
// `exportConversation`, so each says where its file went.
import { create } from "zustand";
import { invokeCommand } from "../bridge";
import { translateText as t } from "../i18n";

const useExported = create<{ path: string | null }>()(() => ({ path: null }));

/** Exports chat `id` (or every chat with `all`) through the save dialog; the notice then names the
 * file. Rejects as the command does (a cancelled dialog included). */
export async function exportConversation(id: string, all: boolean): Promise<void> {
  const done = await invokeCommand("vertex_export", { id, all });
  useExported.setState({ path: done.path });
}

export function ExportNotice({ onError }: { onError: (error: unknown) => void }) {
  const path = useExported((state) => state.path);
  if (!path) return null;
  // The back end shows only a file that its export wrote in this run, named by the path it answered.
  const reveal = () => void invokeCommand("vertex_export", { id: "", all: false, reveal: path }).catch(onError);
  return (
    <p className="export-notice" role="status">
      <span>{t("Conversación exportada en:")}</span> <code>{path}</code>
      <button type="button" className="export-notice-reveal" onClick={reveal}>
        {t("Mostrar en la carpeta")}
      </button>
      <button type="button" className="export-notice-close" title={t("Cerrar")} aria-label={t("Cerrar")} onClick={() => useExported.setState({ path: null })}>
        ×
      </button>
    </p>
  );
}
