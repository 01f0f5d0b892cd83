// Importing the chats exported from other assistants: "Importar historial…" (the menu "Archivo",
// beside "Exportar historial" in the settings and the connection's card) opens the native file
// chooser, and a dropped export goes the same way. While it runs, a bar at the foot of the window
// shows the chats done of the total with "Detener"; at the end it says how many came in and
// opens the first one in a click.
import { create } from "zustand";
import { createChannel, invokeCommand, type CommandResult } from "../bridge";
import { backEndText } from "../backEndWords";
import { failureText } from "../failure";
import { numberText } from "../formats";
import { translateText as t } from "../i18n";
import { useChatStore } from "../stores/chat";
import { useWorkspaceStore } from "../stores/workspace";

type ImportDone = Pick<CommandResult<"vertex_import">, "imported" | "archived" | "already" | "stopped" | "first">;
type ImportState =
  | { phase: "idle" }
  | { phase: "checking" }
  | { phase: "importing"; done: number; total: number }
  | { phase: "done"; result: ImportDone }
  | { phase: "failed"; error: string };

// `calling`: an import's call is under way (its file chosen or being chosen); its events are shown
// until it ends.
export const useHistoryImport = create<{ state: ImportState; calling: boolean }>()(() => ({ state: { phase: "idle" }, calling: false }));
const setState = (state: ImportState, calling = useHistoryImport.getState().calling) => useHistoryImport.setState({ state, calling });

/** The answer a dismissed file chooser gives: nothing to tell. */
const CANCELLED = "Importación cancelada";
/** The answer of a stop while the export was still read: nothing was imported. */
const STOPPED_READING = "Importación detenida.";

function progressOf(message: unknown): ImportState | null {
  if (!message || typeof message !== "object") return null;
  const event = message as { phase?: unknown; done?: unknown; total?: unknown };
  if (event.phase === "checking") return { phase: "checking" };
  if (event.phase === "importing" && typeof event.done === "number" && typeof event.total === "number") {
    return { phase: "importing", done: event.done, total: event.total };
  }
  return null;
}

/** Whether an import is under way (its file chosen or being chosen). */
export function importRunning(): boolean {
  return useHistoryImport.getState().calling;
}

// The refusals of a file that is no export at all: a dropped one is attached instead.
const NOT_AN_EXPORT = new Set([
  "El archivo no es un ZIP ni un JSON: elige el .zip de la exportación o su conversations.json.",
  "El ZIP no contiene conversations.json: no es una exportación de ChatGPT ni de Claude.",
  "El JSON no tiene la forma de una exportación de ChatGPT ni de Claude.",
]);

/** Whether a dropped file may be an export, by its name: a .zip or a .json. */
export function mayBeExport(paths: string[]): boolean {
  return paths.length === 1 && /\.(zip|json)$/i.test(paths[0]);
}

/**
 * Imports a dropped file as an export. Answers false, having shown nothing, when the file is no
 * export (the caller attaches it as any dropped file); true once the import ran or was refused.
 */
export async function importDropped(path: string): Promise<boolean> {
  return importHistory(path, true);
}

/** Imports the export at `path`, or the one chosen in the native file chooser when null. */
export async function importHistory(path: string | null = null, dropped = false): Promise<boolean> {
  if (importRunning()) return true;
  useHistoryImport.setState({ calling: true });
  const channel = createChannel((message) => {
    const next = progressOf(message);
    if (next && importRunning()) setState(next);
  });
  try {
    // Until the back-end has a file it reads (the chooser open, a dropped file being looked at),
    // nothing shows.
    const result = await invokeCommand("vertex_import", { path, onEvent: channel });
    setState({ phase: "done", result }, false);
    await useChatStore.getState().refresh();
  } catch (error) {
    const text = failureText(error);
    if (text === STOPPED_READING) {
      setState({ phase: "done", result: { imported: 0, archived: 0, already: 0, stopped: true, first: null } }, false);
      return true;
    }
    if (text === CANCELLED || (dropped && NOT_AN_EXPORT.has(text))) {
      setState({ phase: "idle" }, false);
      return !dropped;
    }
    setState({ phase: "failed", error: text }, false);
  }
  return true;
}

const stopImport = () => void invokeCommand("vertex_import_stop").catch(() => undefined);

// Grouped from the thousands on in every language: "1.234" in Spanish too.
const count = (n: number) => numberText(n, { useGrouping: "always" } as unknown as Intl.NumberFormatOptions);

/** "Se importaron 1.234 chats (56 archivados); 3 ya estaban." in the interface's language. */
export function importResultText({ imported, archived, already, stopped }: ImportDone): string {
  let text = imported === 1 ? t("Se importó 1 chat") : t("Se importaron {n} chats").replace("{n}", count(imported));
  if (archived > 0) text += archived === 1 ? t(" (1 archivado)") : t(" ({n} archivados)").replace("{n}", count(archived));
  if (already > 0) text += already === 1 ? t("; 1 ya estaba.") : t("; {n} ya estaban.").replace("{n}", count(already));
  else text += ".";
  if (stopped) text += " " + t("Importación detenida: se guardaron los chats ya importados.");
  return text;
}

function openChat(id: string) {
  useWorkspaceStore.getState().update({ view: "chat" });
  void useChatStore.getState().manage("select", id).catch(() => undefined);
}

export function ImportNotice() {
  const state = useHistoryImport((held) => held.state);
  if (state.phase === "idle") return null;
  const close = (
    <button type="button" className="import-notice-close" title={t("Cerrar")} aria-label={t("Cerrar")} onClick={() => setState({ phase: "idle" }, false)}>
      ×
    </button>
  );
  if (state.phase === "failed") {
    return (
      <div className="import-notice failed" role="alert">
        <span>{backEndText(state.error)}</span>
        {close}
      </div>
    );
  }
  if (state.phase === "done") {
    const first = state.result.first;
    return (
      <div className="import-notice" role="status">
        <span>{importResultText(state.result)}</span>
        {first && (
          <button type="button" className="import-notice-open" onClick={() => openChat(first)}>
            {t("Abrir el primer chat importado")}
          </button>
        )}
        {close}
      </div>
    );
  }
  const words =
    state.phase === "checking"
      ? t("Leyendo la exportación…")
      : t("Importando chats: {done} de {total}").replace("{done}", count(state.done)).replace("{total}", count(state.total));
  return (
    <div className="import-notice" role="status">
      <span>{words}</span>
      <progress
        aria-label={t("Progreso de la importación")}
        max={state.phase === "importing" ? Math.max(state.total, 1) : undefined}
        value={state.phase === "importing" ? state.done : undefined}
      />
      <button type="button" className="import-notice-stop" onClick={stopImport}>
        {t("Detener")}
      </button>
    </div>
  );
}
