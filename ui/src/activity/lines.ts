// Human-readable lines of what a turn did: operation lines, group summaries, durations, and the
// timeline that merges a turn's narration with its operations.
import type { Capability, OperationStatus, StepOwnStatus, TurnEventKind } from "../contract/backend";
import type { Operation } from "../contract/records";
import { translateText as t } from "../i18n";

export type { Operation } from "../contract/records";
export type ProcessEvent = { text?: string; kind?: TurnEventKind; timestamp?: number; operation?: string; status?: OperationStatus };
/** An operation's line in the timeline: its status as the run reported it, or an earlier turn's receipt. */
export type TimelineEntry = { key: string; text: string; timestamp: number; operation?: string; status?: OperationStatus | typeof HISTORICAL_RECEIPT };
export type TimelineItem = { key: string; text: string } | { key: string; operations: Operation[] };

export const HISTORICAL_RECEIPT = "HISTORICAL_RECEIPT" as const;

export function diffLineCounts(diff = ""): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const line of diff.split("\n")) {
    if (line.startsWith("+") && !line.startsWith("+++")) added += 1;
    else if (line.startsWith("-") && !line.startsWith("---")) removed += 1;
  }
  return { added, removed };
}

export function fileBaseName(path: string): string {
  const base = path.split(/[\\/]/).pop() ?? "";
  return base || path;
}

export function joinWithAnd(items: string[]): string {
  if (items.length === 0) return "";
  if (items.length === 1) return items[0];
  return `${items.slice(0, -1).join(", ")} ${t("y")} ${items[items.length - 1]}`;
}

export function minutesDuration(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)} min ${s % 60} s`;
}

export function shortDuration(ms: number): string {
  return ms >= 1000 ? `${(ms / 1000).toFixed(1)} s` : `${ms} ${t("ms")}`;
}

export function tokenCount(n: number): string {
  return n >= 1000 ? `${(n / 1000).toFixed(1)}K` : String(n);
}

// Every status an operation can have, so that a new one cannot go unlabelled, and a stage's own.
const STATUS_TEXTS: Record<OperationStatus, string> & Partial<Record<StepOwnStatus, string>> = {
  COMPLETED: "Completado",
  FAILED: "Falló",
  PENDING: "Esperando",
  DISPATCHING: "En curso",
  CANCELLED: "Cancelado",
  SKIPPED: "Omitido",
  EXPIRED: "Caducado",
  APPROVED: "Aprobado",
  DENIED: "Rechazado",
  REVOKED: "Revocado",
  DISPATCHED: "En curso",
  REVERTED: "Deshecho",
  BLOCKED: "Bloqueado",
};

/** The label of an operation's or a stage's status; an unknown stored text shows as it stands. */
export function statusLabel(status: OperationStatus | StepOwnStatus | undefined): string {
  if (status === undefined) return "";
  return t(STATUS_TEXTS[status] ?? status);
}

const COMPLETED_TEXTS: Record<string, string> = {
  list_files: "Ha inventariado la carpeta",
  read_file: "Ha leído el archivo",
  write_file: "Ha modificado el archivo",
  search: "Ha buscado en el proyecto",
  inspect_project: "Ha inspeccionado el proyecto",
  verify_json: "Ha validado el JSON",
  isolated_command: "Ha ejecutado en Linux aislado",
  web_read: "Ha leído la página",
  report: "Ha creado el informe",
  export_chart: "Ha creado la gráfica",
  export_xlsx: "Ha creado la hoja de cálculo",
  export_docx: "Ha creado el documento Word",
  export_pptx: "Ha creado la presentación",
  export_pdf: "Ha creado el PDF",
  pdf_analysis: "Ha leído el PDF",
  audio_analysis: "Ha medido el audio",
  video_probe_temporal: "Ha analizado el video",
  audio_master: "Ha masterizado el audio",
  dependency_fetch: "Ha descargado dependencias verificadas",
  analyze_text: "Ha analizado el texto",
};

const resultField = (result: unknown, key: string): string => {
  if (!result || typeof result !== "object") return "";
  const value = (result as Record<string, unknown>)[key];
  return typeof value === "string" ? value : "";
};

// Operations that ended without running to completion, or were undone afterwards: their lines
// never read as work in progress.
const SETTLED_VERBS: Partial<Record<OperationStatus, string>> = {
  DENIED: "Acción rechazada",
  REVERTED: "Acción deshecha",
  CANCELLED: "Acción no realizada",
  EXPIRED: "Acción no realizada",
  REVOKED: "Acción no realizada",
  BLOCKED: "Acción no realizada",
};

const IN_PROGRESS: readonly OperationStatus[] = ["PENDING", "APPROVED", "DISPATCHED"];

/** Whether an operation is still on its way: waiting for the person or being carried out. */
export function operationInProgress(operation: Operation): boolean {
  return operation.status !== undefined && IN_PROGRESS.includes(operation.status);
}

export function operationLine(operation: Operation): string {
  const capability = operation.proposal?.capability ?? "";
  const path = operation.proposal?.path ?? "";
  const query = operation.proposal?.query ?? "";
  const documentSave = capability === "write_file" && /\.(md|txt)$/i.test(path);
  let verb: string;
  switch (operation.status) {
    case "COMPLETED":
      verb = documentSave ? "Ha guardado el documento" : COMPLETED_TEXTS[capability] ?? "Ha ejecutado la acción";
      break;
    case "PENDING":
      verb = "Espera autorización para";
      break;
    case "FAILED":
      verb = capability === "isolated_command" ? "La ejecución falló" : "La acción falló";
      break;
    default:
      verb = (operation.status && SETTLED_VERBS[operation.status]) ?? "Acción en curso";
  }
  const object =
    capability === "web_read"
      ? resultField(operation.result, "url") || query
      : [query, path].filter((part) => part !== "").join(" · ") || capability;
  return `${t(verb)} · ${object}`;
}

const COUNT_TEXTS: Record<string, [string, string]> = {
  read_file: ["Leyó un archivo", "Leyó {n} archivos"],
  list_files: ["Listó una carpeta", "Listó {n} carpetas"],
  search: ["Buscó en el proyecto", "Hizo {n} búsquedas"],
  inspect_project: ["Inspeccionó el proyecto", "Inspeccionó el proyecto {n} veces"],
  write_file: ["Editó un archivo", "Editó {n} archivos"],
  report: ["Creó un informe", "Creó {n} informes"],
  isolated_command: ["Ejecutó un comando", "Ejecutó {n} comandos"],
  local_command: ["Ejecutó un comando", "Ejecutó {n} comandos"],
  web_read: ["Leyó una página", "Leyó {n} páginas"],
  verify_json: ["Validó un JSON", "Validó {n} JSON"],
  git_inspect: ["Revisó Git", "Revisó Git {n} veces"],
  analyze_text: ["Analizó un texto", "Analizó {n} textos"],
  pdf_analysis: ["Leyó un PDF", "Leyó {n} PDF"],
  audio_analysis: ["Midió un audio", "Midió {n} audios"],
  video_probe_temporal: ["Analizó un video", "Analizó {n} videos"],
  audio_master: ["Masterizó un audio", "Masterizó {n} audios"],
  dependency_fetch: ["Preparó dependencias", "Preparó dependencias {n} veces"],
  export_docx: ["Creó un documento Word", "Creó {n} documentos Word"],
  export_pdf: ["Creó un PDF", "Creó {n} PDF"],
  export_xlsx: ["Creó una hoja de cálculo", "Creó {n} hojas de cálculo"],
  export_pptx: ["Creó una presentación", "Creó {n} presentaciones"],
  export_chart: ["Creó una gráfica", "Creó {n} gráficas"],
};

const counted = (text: string, n: number) => t(text).replace("{n}", String(n));

/** A step's line: what was done, by capability, with its errors; then what still waits for the
 * person, what was undone and what was never carried out, each told as such. */
export function groupSummary(operations: Operation[]): string {
  const byCapability = new Map<Capability | "", Operation[]>();
  let failed = 0;
  let waiting = 0;
  let undone = 0;
  let notDone = 0;
  for (const operation of operations) {
    if (operation.status === "FAILED") failed += 1;
    else if (operation.status === "PENDING") waiting += 1;
    else if (operation.status === "REVERTED") undone += 1;
    else if (operation.status && SETTLED_VERBS[operation.status]) notDone += 1;
    else {
      const capability = operation.proposal?.capability ?? "";
      byCapability.set(capability, [...(byCapability.get(capability) ?? []), operation]);
    }
  }
  const phrases: string[] = [];
  for (const [capability, group] of byCapability) {
    const n = group.length;
    if (capability === "write_file" && n <= 3) {
      const writes = group.map((operation) => ({ name: fileBaseName(operation.proposal?.path ?? ""), ...diffLineCounts(operation.diff) }));
      const verb = writes.every((write) => write.removed === 0) ? "Creó" : "Editó";
      const parts = writes.map((write) => `${write.name} +${write.added}${write.removed !== 0 ? ` −${write.removed}` : ""}`);
      phrases.push(`${t(verb)} ${parts.join(", ")}`);
    } else if (capability === "read_file" && n <= 3) {
      phrases.push(`${t("Leyó")} ${joinWithAnd(group.map((operation) => fileBaseName(operation.proposal?.path ?? "")))}`);
    } else {
      const [one, several] = COUNT_TEXTS[capability] ?? ["Usó una herramienta", "Usó {n} herramientas"];
      phrases.push(n === 1 ? t(one) : counted(several, n));
    }
  }
  const told: string[] = [];
  if (phrases.length > 0) {
    const errors = failed === 0 ? "" : ` (${failed === 1 ? t("1 error") : counted("{n} errores", failed)})`;
    told.push(phrases.join(", ") + errors);
  } else if (failed > 0) {
    told.push(failed === 1 ? t("Falló una acción") : counted("Fallaron {n} acciones", failed));
  }
  if (waiting > 0) told.push(waiting === 1 ? t("Una acción espera autorización") : counted("{n} acciones esperan autorización", waiting));
  if (undone > 0) told.push(undone === 1 ? t("Una acción deshecha") : counted("{n} acciones deshechas", undone));
  if (notDone > 0) told.push(notDone === 1 ? t("Una acción no se realizó") : counted("{n} acciones no se realizaron", notDone));
  return told.join(", ");
}

const HIDDEN_EVENTS = ["Contando contexto", "Guardando mensaje"];
const HIDDEN_PROSE = [
  "Estoy analizando la evidencia disponible",
  "Estoy buscando fuentes pertinentes",
  "Revisando calidad de la investigación",
  "Compactando contexto",
  "Preparando adjuntos",
];

export function mergeTrace(events: ProcessEvent[], operations: Operation[]): TimelineEntry[] {
  const named = new Set(events.map((event) => event.operation).filter((id): id is string => !!id));
  const entries: TimelineEntry[] = events
    .filter((event) => !HIDDEN_EVENTS.includes(event.text ?? "") && event.kind !== "status")
    .map((event, index) => ({
      key: `event-${index}`,
      text: event.text ?? "",
      timestamp: event.timestamp ?? 0,
      operation: event.operation,
      status: event.status,
    }));
  for (const operation of operations) {
    if (named.has(operation.id)) continue;
    entries.push({ key: operation.id, text: "", timestamp: operation.requested ?? 0, operation: operation.id, status: HISTORICAL_RECEIPT });
  }
  return entries.map((entry, index) => ({ entry, index })).sort((a, b) => a.entry.timestamp - b.entry.timestamp || a.index - b.index).map(({ entry }) => entry);
}

/** The timeline's prose and operation groups. In a live panel an event's status stands for its
 * operation (the run's events run ahead of the polled records); in a finished turn's panel the
 * operation's own record stands, since the stored events stop where the turn stopped: a write that
 * waited for approval, was approved later or undone, keeps its last event "PENDING" or "COMPLETED". */
export function buildTimeline(entries: TimelineEntry[], operations: Operation[], live = true): TimelineItem[] {
  const items: TimelineItem[] = [];
  const groupOf = new Map<string, { key: string; operations: Operation[] }>();
  for (const entry of entries) {
    const found = entry.operation ? operations.find((operation) => operation.id === entry.operation) : undefined;
    if (found) {
      let record = found;
      if (live && entry.status && entry.status !== HISTORICAL_RECEIPT) {
        const settled = entry.status === "COMPLETED" || entry.status === "FAILED";
        record = { ...found, status: entry.status, result: settled ? found.result : null, duration_ms: settled ? found.duration_ms : 0 };
      }
      const holder = groupOf.get(found.id);
      if (holder) {
        holder.operations[holder.operations.findIndex((operation) => operation.id === found.id)] = record;
        continue;
      }
      let last = items[items.length - 1];
      if (!last || !("operations" in last)) {
        // Once a finished turn's operation is decided, the request for its decision is no longer
        // true: its group tells what became of it.
        const asked = !live && entry.status === "PENDING" && found.status !== "PENDING";
        if (entry.text && !asked && !(last && "text" in last)) items.push({ key: `${entry.key}-text`, text: entry.text });
        last = { key: entry.key, operations: [] };
        items.push(last);
      }
      const group = last as { key: string; operations: Operation[] };
      group.operations.push(record);
      groupOf.set(found.id, group);
      continue;
    }
    if (!entry.text || HIDDEN_PROSE.some((prefix) => entry.text.startsWith(prefix))) continue;
    const last = items[items.length - 1];
    if (last && "text" in last && last.text === entry.text) continue;
    items.push({ key: entry.key, text: entry.text });
  }
  return items;
}
