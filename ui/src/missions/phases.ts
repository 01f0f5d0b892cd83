// The phases of a mission or a plan: rows with a status, a detail and a few operation lines.
import type { MissionStatus, OperationStatus, PlanStepStatus, StepOwnStatus } from "../contract/backend";
import type { Mission, MissionStep, OpLine, OpLineStatus, PlanItem, StepStatus } from "../contract/records";
import { translateText as t } from "../i18n";

export type { Mission, MissionStep, OpLine, OpLineStatus, PlanItem, StepStatus } from "../contract/records";

/** A row's status: a stage's own, or the operation statuses a row shows. */
export type RowStatus = StepOwnStatus | Extract<OperationStatus, "PENDING" | "COMPLETED" | "FAILED">;
export type PhaseRow = { id: string; label: string; status: RowStatus; detail: string; ops?: OpLine[]; more: number };

const MAX_OPS = 6;

/** The missions as their operations stand now: a step takes its operation's status (a decision the
 * person took after the turn stopped reaches the journal's operation, not the step), and a page that
 * was read is shown by its final address and title. */
export function withReadResults(missions: Mission[], operations: Array<{ id: string; result?: unknown; status?: OperationStatus }>): Mission[] {
  return missions.map((mission) => ({
    ...mission,
    steps: (mission.steps ?? []).map((stored) => {
      const operation = operations.find((candidate) => candidate.id === stored.operation);
      const step = operation?.status && operation.status !== stored.status ? { ...stored, status: operation.status } : stored;
      const result = operation?.result as Record<string, unknown> | undefined;
      const url = result && typeof result.url === "string" ? result.url : "";
      if (!url || !step.proposal) return step;
      const title = typeof result!.title === "string" ? result!.title.trim() : "";
      const copy: MissionStep = { ...step, proposal: { ...step.proposal, query: url } };
      if (title) copy.title = title;
      else delete copy.title;
      return copy;
    }),
  }));
}

export function pickMission(missions: Mission[], activeId?: string): { mission: Mission; steps: MissionStep[] } | null {
  let mission: Mission | undefined;
  if (activeId) mission = missions.find((candidate) => candidate.id === activeId);
  else mission = [...missions].reverse().find((candidate) => candidate.adaptive) ?? missions[missions.length - 1];
  if (!mission) return null;
  const children = (mission.children ?? [])
    .map((id) => missions.find((candidate) => candidate.id === id))
    .filter((child): child is Mission => !!child);
  let steps = children.flatMap((child) => (child.steps ?? []).map((step) => ({ ...step, id: `${child.id}:${step.id}` })));
  if (steps.length === 0) steps = mission.steps ?? [];
  return steps.length >= 2 ? { mission, steps } : null;
}

function phaseOf(step: MissionStep): [string, string] {
  const capability = step.proposal?.capability ?? "";
  const path = step.proposal?.path ?? "";
  switch (capability) {
    case "list_files":
      return ["inventory", "Inventariar archivos"];
    case "read_file":
      return ["reading", "Revisar contenido"];
    case "search":
    case "inspect_project":
      return ["analysis", "Analizar el proyecto"];
    case "write_file":
      return /\.(md|csv)$/i.test(path) ? ["delivery", "Preparar el informe"] : ["changes", "Aplicar correcciones"];
    case "verify_json":
    case "pdf_analysis":
      return ["verification", "Comprobar resultados"];
    case "isolated_command":
    case "local_command":
      return ["verification", "Ejecutar y comprobar"];
    case "report":
    case "export_pdf":
    case "export_docx":
    case "export_xlsx":
    case "export_pptx":
    case "export_chart":
      return ["delivery", "Preparar el informe"];
    case "web_read":
      return ["research", "Leer y contrastar fuentes"];
    case "audio_analysis":
    case "video_probe_temporal":
    case "audio_master":
      return ["media", "Procesar medios"];
    case "dependency_fetch":
      return ["dependencies", "Preparar dependencias"];
    default:
      return ["analysis", "Procesar y verificar"];
  }
}

const VERBS: Record<string, string> = {
  web_read: "Leer",
  read_file: "Leer",
  write_file: "Escribir",
  list_files: "Inventariar",
  search: "Buscar en",
  inspect_project: "Analizar",
  isolated_command: "Ejecutar",
  local_command: "Ejecutar",
  verify_json: "Validar",
  report: "Redactar",
  pdf_analysis: "Revisar el PDF",
  audio_analysis: "Analizar el audio",
  video_probe_temporal: "Analizar el video",
  audio_master: "Masterizar",
  dependency_fetch: "Preparar",
};

function verbOf(capability: string): string {
  return VERBS[capability] ?? (capability.startsWith("export_") ? "Exportar" : "Procesar");
}

// A step that will not run (refused, withdrawn, expired, cancelled, blocked, or undone since) is told
// as left out, and one approved and under way as running: neither waits for the person any more.
const OP_STATUS: Partial<Record<StepStatus, OpLineStatus>> = {
  COMPLETED: "completed",
  FAILED: "failed",
  DISPATCHING: "running",
  APPROVED: "running",
  DISPATCHED: "running",
  PENDING: "waiting",
  SKIPPED: "skipped",
  DENIED: "skipped",
  EXPIRED: "skipped",
  REVOKED: "skipped",
  CANCELLED: "skipped",
  BLOCKED: "skipped",
  REVERTED: "skipped",
};

export function stepTarget(step: MissionStep): string {
  const proposal = step.proposal;
  if (!proposal) return "";
  const query = proposal.query ?? "";
  const path = proposal.path ?? "";
  if (proposal.capability === "web_read") {
    try {
      return new URL(query).hostname.replace(/^www\./, "");
    } catch {
      return "";
    }
  }
  if (proposal.capability === "isolated_command") return query || path;
  const last = (text: string) => text.split("/").pop() ?? "";
  return last(path) || last(query);
}

export function shortenTitle(text: string, limit = 70): string {
  const trimmed = text.trim();
  if (trimmed.length <= limit) return trimmed;
  let cut = trimmed.slice(0, limit);
  const space = cut.lastIndexOf(" ");
  if (space > 35) cut = cut.slice(0, space);
  return `${cut.replace(/[\s|,;:·–-]+$/u, "")}…`;
}

// A step's status as its phase counts it: one that will not run as left out, one under way as running.
const ROW_COUNTS: Partial<Record<OpLineStatus, RowStatus>> = { skipped: "SKIPPED", running: "DISPATCHING" };

function rowStatus(stored: Array<StepStatus | undefined>): RowStatus {
  const statuses = stored.map((status) => (status && ROW_COUNTS[OP_STATUS[status] ?? "pending"]) ?? status);
  if (statuses.every((status) => status === "SKIPPED")) return "SKIPPED";
  if (statuses.every((status) => status === "COMPLETED" || status === "SKIPPED")) return "COMPLETED";
  for (const status of ["FAILED", "DISPATCHING", "PENDING"] as const) if (statuses.includes(status)) return status;
  return "CREATED";
}

export function missionPhaseRows(missions: Mission[], activeId?: string): PhaseRow[] | null {
  const picked = pickMission(missions, activeId);
  if (!picked) return null;
  const phases: Array<{ id: string; label: string; steps: MissionStep[] }> = [];
  for (const step of picked.steps) {
    const [id, label] = phaseOf(step);
    let phase = phases.find((candidate) => candidate.id === id);
    if (!phase) phases.push((phase = { id, label, steps: [] }));
    const same = (other: MissionStep) =>
      other.proposal?.capability === step.proposal?.capability && other.proposal?.path === step.proposal?.path && other.proposal?.query === step.proposal?.query;
    const earlier = phase.steps.findIndex(same);
    if (earlier >= 0) phase.steps[earlier] = step;
    else phase.steps.push(step);
  }
  const rows: PhaseRow[] = phases.map((phase) => {
    const lines: OpLine[] = [];
    for (const step of phase.steps) {
      const target = stepTarget(step);
      if (!target || target.includes("vertexaisearch")) continue;
      let text = `${t(verbOf(step.proposal?.capability ?? ""))} ${target}`;
      if (step.title) text += ` · ${shortenTitle(step.title)}`;
      if (!lines.some((line) => line.text === text)) lines.push({ text, status: (step.status && OP_STATUS[step.status]) ?? "pending" });
    }
    return {
      id: phase.id,
      label: phase.label,
      status: rowStatus(phase.steps.map((step) => step.status)),
      detail: "",
      ops: lines.slice(0, MAX_OPS),
      more: Math.max(0, lines.length - MAX_OPS),
    };
  });
  const mission = picked.mission;
  if (mission.adaptive) {
    if (!rows.some((row) => row.id === "delivery")) {
      const settled = rows.every((row) => SETTLED_ROWS.includes(row.status));
      let status: RowStatus = "CREATED";
      if (mission.status === "COMPLETED") status = "COMPLETED";
      else if (mission.status === "FAILED") status = "FAILED";
      else if (mission.status === "RUNNING" && settled) status = "DISPATCHING";
      rows.push({ id: "delivery", label: "Preparar el informe", status, detail: "", more: 0 });
    }
    let closure: RowStatus = "CREATED";
    if (mission.status === "COMPLETED") closure = "COMPLETED";
    else if (mission.status !== undefined && CLOSED_SHORT.includes(mission.status)) closure = "FAILED";
    rows.push({ id: "closure", label: "Verificar y entregar", status: closure, detail: "", more: 0 });
  }
  return rows;
}

const SETTLED_ROWS: readonly RowStatus[] = ["COMPLETED", "SKIPPED", "FAILED"];
const CLOSED_SHORT: readonly MissionStatus[] = ["FAILED", "PARTIAL", "CANCELLED"];

const PLAN_STATUS: Partial<Record<PlanStepStatus, RowStatus>> = { completed: "COMPLETED", in_progress: "DISPATCHING", blocked: "FAILED" };

export function planRows(items: PlanItem[]): PhaseRow[] {
  return items.map((item, index) => ({
    id: String(index),
    label: item.content ?? "",
    status: (item.status && PLAN_STATUS[item.status]) ?? "CREATED",
    detail: item.detail ?? "",
    ops: item.ops,
    more: Math.max(0, (item.ops_total ?? 0) - (item.ops?.length ?? 0)),
  }));
}
