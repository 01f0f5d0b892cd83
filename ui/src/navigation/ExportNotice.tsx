// Where an export wrote its file: a line at the foot of the window until it is closed or the next
// export replaces it, with a button that shows the file selected in its folder. Every way to export
// (the menu "Archivo", the chat's heading menu, "Exportar historial" in the menu, the settings and
// the connection's card) goes through `exportConversation` or `exportEverything`, so each says
// where its file went; an export of every chat also says how many it wrote and opens its folder.
import { create } from "zustand";
import { invokeCommand } from "../bridge";
import { translateText as t } from "../i18n";

type Exported = { path: string; count: number; all: boolean };
const useExported = create<{ exported: Exported | null }>()(() => ({ exported: null }));

/** Exports chat `id` (or every chat with `all`) through the save dialog; the notice then names the
 * file. Rejects as the command does (a cancelled dialog included). */
export async function exportConversation(id: string, all: boolean): Promise<void> {
  const done = await invokeCommand("vertex_export", { id, all });
  useExported.setState({ exported: { path: done.path, count: done.conversations, all } });
}

/** Shows a file this run exported selected in its folder. */
const revealExport = (path: string) => invokeCommand("vertex_export", { id: "", all: false, reveal: path });

/** "Exportar historial": every chat to one file, then its folder opened. Rejects as the command
 * does; the notice stays when only the folder could not be shown. */
export async function exportEverything(): Promise<void> {
  await exportConversation("", true);
  const exported = useExported.getState().exported;
  if (exported) await revealExport(exported.path);
}

/** What the notice says before the path. */
function exportedWords({ count, all }: Exported): string {
  if (!all) return t("Conversación exportada en:");
  return count === 1 ? t("1 chat exportado en:") : t("{n} chats exportados en:").replace("{n}", String(count));
}

/** The last export's words and path alone, for a place the notice at the foot does not reach. */
export function ExportedLine() {
  const exported = useExported((state) => state.exported);
  if (!exported) return null;
  return (
    <p className="exported-line" role="status">
      {exportedWords(exported)} <code>{exported.path}</code>
    </p>
  );
}

export function ExportNotice({ onError }: { onError: (error: unknown) => void }) {
  const exported = useExported((state) => state.exported);
  if (!exported) return null;
  // The back end shows only a file that its export wrote in this run, named by the path it answered.
  const reveal = () => void revealExport(exported.path).catch(onError);
  return (
    <p className="export-notice" role="status">
      <span>{exportedWords(exported)}</span> <code>{exported.path}</code>
      <button type="button" className="export-notice-reveal" onClick={reveal}>
        {t("Mostrar en la carpeta")}
      </button>
      <button type="button" className="export-notice-close" title={t("Cerrar")} aria-label={t("Cerrar")} onClick={() => useExported.setState({ exported: null })}>
        ×
      </button>
    </p>
  );
}
