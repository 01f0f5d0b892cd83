// The chat's side of the agent: what an approval asks, what follows a decision, the native runs
// started from other screens, the local analysis of a selected file and which outputs of a run
// open by themselves.
import { invokeCommand } from "../bridge";
import { translateText as t } from "../i18n";
import { statusLabel, type Operation } from "../activity/lines";
import type { FlowControl, PlannedStep } from "../commandRecords";
import type { OperationDecision } from "../contract/backend";
import type { Mission } from "../missions/phases";
import { chatTabs, useResourceTabs } from "../sidePanel/resourceTabs";
import { setRunStart, useChatStore, type ChatMessage, type RunStart } from "../stores/chat";
import { loadChatData, useChatSideData } from "../stores/chatData";
import { useWorkspaceStore } from "../stores/workspace";
import { list } from "../lists";
import { OUTPUT_CAPABILITIES } from "./derive";
import { resumeTurn } from "./send";

/** An operation as the agent snapshot lists it, with what the controls read besides its line. */
/** An operation of the agent's snapshot; `before_hash` is null for a write that created its file. */
export type AgentOperation = Operation & { checkpoint?: unknown; root?: string; before_hash?: string | null };

/** The decisions an approval card offers. */
export type Decision = Exclude<OperationDecision, "approve_task">;

export const NATIVE_RUN_BUSY = "Ya hay una misión en ejecución.";
export const NATIVE_RUN_STAGE = "Ejecutando el procedimiento y comprobando sus resultados…";
export const FLOW_NEEDS_CHAT = "Selecciona una conversación y su carpeta antes de ejecutar el Flow.";
export const FLOW_NEEDS_FOLDER = "Selecciona primero una carpeta para este chat.";
export const FLOW_NEEDS_CAPABILITY = "Asigna una capacidad ejecutable a cada nodo.";
export const RECEIPT_LIMIT = 64000;
export const RECEIPT_CUT_NOTE = "Vista limitada; el registro completo se conserva localmente.";

const ISOLATED_PROFILES: Record<string, string> = {
  python_pytest: "Ejecutar las pruebas de Python con pytest en Linux aislado.",
  python_test: "Ejecutar las pruebas de Python con unittest en Linux aislado.",
  node_test: "Ejecutar las pruebas de Node.js en Linux aislado.",
  node_script: "Ejecutar el archivo JavaScript en Linux aislado.",
  python_script: "Ejecutar el archivo Python en Linux aislado.",
  mcp_text_stats: "Analizar las estadísticas del archivo con el proveedor MCP incorporado.",
};

/** What an approval card says is asked, by capability (and profile for isolated runs). */
export function approvalAsk(operation: Operation): string {
  const proposal = operation.proposal ?? {};
  switch (proposal.capability) {
    case "isolated_command":
      return ISOLATED_PROFILES[proposal.query ?? ""] ?? "Ejecutar el perfil aislado solicitado.";
    case "web_read":
      return "Abrir y leer esta página web.";
    case "report":
      return "Guardar el informe en la carpeta autorizada.";
    case "write_file":
      return "Guardar los cambios en el archivo indicado.";
    default:
      return "Generar el resultado solicitado.";
  }
}

/** The target line of an approval card: the address for a page read, else the path, else the query. */
export function approvalTarget(operation: Operation): string | undefined {
  const proposal = operation.proposal ?? {};
  if (proposal.capability === "web_read") return proposal.query || proposal.path || undefined;
  return proposal.path || proposal.query || undefined;
}

/** A place of the approvals: a waiting operation's card, or a card decided while others still wait,
 * drawn decided where it stood. */
export type ApprovalPlace = { id: string; waiting: boolean };

/**
 * The approvals' places after `held`, with `waiting` the operations that wait now, in order. A card
 * decided while others wait keeps its place, so that no card moves under a pointer about to press
 * it; new cards come after the places held; once nothing waits, the decided ones go too, unless
 * `kept`: the cards of a turn that later turns follow, which no decision resumes, or a decision's
 * work still under way.
 */
export function approvalPlaces(held: ApprovalPlace[], waiting: string[], kept = false): ApprovalPlace[] {
  if (waiting.length === 0 && !kept) return [];
  const waits = new Set(waiting);
  const places = held.map((place) => ({ id: place.id, waiting: waits.has(place.id) }));
  const placed = new Set(held.map((place) => place.id));
  for (const id of waiting) if (!placed.has(id)) places.push({ id, waiting: true });
  return places;
}

/** What a decided card says became of its operation: refused, expired, withdrawn or cancelled as
 * its status tells, else allowed. */
export function decisionLabel(operation: Operation | undefined): string {
  const status = operation?.status;
  return status === "DENIED" || status === "EXPIRED" || status === "REVOKED" || status === "CANCELLED" ? statusLabel(status) : t("Permitido");
}

/** The operation's result as indented JSON, cut at 64,000 characters with a note after it. */
export function receiptText(result: unknown): string {
  const text = JSON.stringify(result ?? null, null, 2) ?? "null";
  return text.length > RECEIPT_LIMIT ? `${text.slice(0, RECEIPT_LIMIT)}\n${t(RECEIPT_CUT_NOTE)}` : text;
}

/** What carries a chat's work on after a decision: the resumption of its paused turn, if any. */
export type AfterDecision = { resume?: () => Promise<void> };

/**
 * Records a decision on `chat`'s operation, then carries the waiting work on once nothing of the
 * chat waits any more: the plain missions that wait for this operation run before it answers; the
 * turn that paused for approval is answered as `resume`, a run of `chat` that the caller starts
 * once the decision is done (it goes on in `chat` whichever chat is shown meanwhile).
 */
export async function decideOperation(chat: string, operation: string, decision: Decision): Promise<AfterDecision> {
  await invokeCommand("agent_decide", { id: chat, operation, decision });
  // The side data takes the decision before anything resumes: the decided card goes first, and
  // the resumed turn then takes the room it leaves instead of being drawn below it for a moment.
  // The chat's messages are read even when another chat is shown by now.
  const release = useChatStore.getState().show(chat);
  const [agent, snapshot] = await Promise.all([loadChatData(chat), useChatStore.getState().read()]).finally(release);
  if (list<Operation>(agent?.operations).some((entry) => entry.status === "PENDING")) return {};
  const messages = snapshot?.conversations?.find((conversation) => conversation.id === chat)?.messages ?? [];
  if (messages[messages.length - 1]?.verification === "PENDING_USER_APPROVAL") return { resume: () => resumeTurn(chat) };
  for (const mission of list<Mission>(agent?.missions)) {
    if (mission.adaptive || mission.status !== "WAITING_APPROVAL") continue;
    if (!(mission.steps ?? []).some((step) => step.operation === operation)) continue;
    await invokeCommand("mission_run", { id: chat, mission: mission.id });
  }
  return {};
}

/** Runs a procedure that is not a chat turn, holding the window's chat meanwhile. */
export async function runNativeProcedure<T>(chat: string, f: () => Promise<T>): Promise<T> {
  const store = useChatStore.getState();
  if (store.pending) throw new Error(NATIVE_RUN_BUSY);
  const started = Date.now();
  const count = store.data?.conversations?.find((conversation) => conversation.id === chat)?.messages?.length ?? 0;
  setRunStart(chat, { started, requestStart: count });
  useChatStore.setState({ pending: true, error: "", stage: NATIVE_RUN_STAGE });
  try {
    return await f();
  } finally {
    useChatStore.setState({ pending: false, stage: "" });
    await useChatStore.getState().refresh();
  }
}

export type Flow = {
  name: string;
  controls?: FlowControl[];
  nodes?: Array<{ id: string; dependencies?: string[]; proposal?: PlannedStep["proposal"] | null }>;
};

/** Turns a flow into a mission of the selected chat and runs it. */
export async function runFlow(flow: Flow): Promise<unknown> {
  const chat = useChatStore.getState().data?.selected;
  if (!chat) throw new Error(FLOW_NEEDS_CHAT);
  const agent = await invokeCommand("agent_snapshot", { id: chat });
  if (!agent?.root) throw new Error(FLOW_NEEDS_FOLDER);
  const nodes = flow.nodes ?? [];
  if (nodes.length === 0 || nodes.some((node) => !node.proposal)) throw new Error(FLOW_NEEDS_CAPABILITY);
  return runNativeProcedure(chat, async () => {
    const mission = await invokeCommand("mission_create", {
      id: chat,
      objective: flow.name,
      controls: flow.controls ?? [],
      steps: nodes.map((node) => ({ id: node.id, dependencies: node.dependencies ?? [], proposal: node.proposal! })),
    });
    useWorkspaceStore.getState().update({ view: "chat" });
    return invokeCommand("mission_run", { id: chat, mission: mission.id });
  });
}

const ANALYSIS_FIGURES: Array<[string, string]> = [
  ["bytes_scanned", "Bytes examinados"],
  ["lines_observed", "Líneas observadas"],
  ["characters_observed", "Caracteres observados"],
];
const MEASUREMENT_FIGURES: Array<[string, string]> = [
  ["integrated_lufs", "Sonoridad integrada (LUFS)"],
  ["true_peak_dbfs", "Pico real (dBFS)"],
  ["silence_events_observed", "Eventos de silencio"],
  ["scene_events_observed", "Cambios de escena observados"],
  ["black_intervals_observed", "Intervalos oscuros observados"],
];

const record = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

/** The text tab of a local analysis: what was measured, its limits, then the extracted text. */
export function analysisText(answer: unknown): string {
  const analysis = record(record(answer).analysis);
  const measurements = record(analysis.measurements);
  const lines = [t("Análisis local del archivo seleccionado."), t("El archivo original no se transfirió."), ""];
  for (const [field, label] of ANALYSIS_FIGURES) if (analysis[field] !== undefined && analysis[field] !== null) lines.push(`${t(label)}: ${analysis[field]}`);
  for (const [field, label] of MEASUREMENT_FIGURES) {
    if (measurements[field] !== undefined && measurements[field] !== null) lines.push(`${t(label)}: ${measurements[field]}`);
  }
  lines.push("", t("La extracción y las mediciones no equivalen a un análisis semántico completo."), "");
  const body = typeof analysis.text === "string" ? analysis.text : typeof analysis.text_excerpt === "string" ? analysis.text_excerpt : "";
  lines.push(body);
  return lines.join("\n");
}

/** Analyses a selected file of the chat locally and opens the summary as a text tab. */
export async function analyseReference(chat: string, attachment: string): Promise<void> {
  const answer = await invokeCommand("intake_analyze_reference", { id: chat, attachment, profile: "auto", confirmed: true });
  if (useChatStore.getState().data?.selected !== chat) return;
  const fields = record(answer);
  const name = typeof fields.name === "string" ? fields.name : "";
  useResourceTabs.getState().put({
    id: crypto.randomUUID(),
    chat,
    title: name,
    label: "Archivo",
    kind: "file",
    preview: { title: name || undefined, kind: "text", compose: () => analysisText(answer), sha256: typeof fields.source_sha256 === "string" ? fields.source_sha256 : "" },
  });
}

/** Opens a managed report of message `index` in the chat's file tab for it. */
export async function openReport(chat: string, index: number, message: ChatMessage | undefined): Promise<void> {
  const answer = record(await invokeCommand("vertex_report_preview", { id: chat, index }));
  const source = record(message?.generated_artifact).source_operation;
  const tabs = useResourceTabs.getState();
  const found = chatTabs(tabs.tabs, chat).find(
    (tab) => (typeof source === "string" && source !== "" && tab.operation === source) || (!!answer.sha256 && tab.preview?.sha256 === answer.sha256),
  );
  tabs.put({
    id: found?.id ?? `report-${chat}-${index}`,
    chat,
    title: typeof answer.title === "string" ? answer.title : "",
    kind: "file",
    preview: answer,
    path: typeof answer.path === "string" ? answer.path : undefined,
    reportIndex: index,
    loading: false,
    liveDocument: found?.liveDocument,
  });
}

const REPORT_EXTENSIONS = /\.(md|txt|csv|json|pdf|docx|xlsx|pptx|svg)$/i;
const REPORT_WORDS = /informe|report|reporte|resumen/i;

const outputKey = (chat: string, operation: AgentOperation) => `${chat}${operation.id}`;
const outputCandidates = <T extends AgentOperation>(operations: T[]): T[] =>
  operations.filter(
    (operation) =>
      operation.status === "COMPLETED" &&
      OUTPUT_CAPABILITIES.includes(operation.proposal?.capability ?? "") &&
      REPORT_EXTENSIONS.test(operation.proposal?.path ?? ""),
  );

/** The outputs of a run not opened yet, in the journal's order; a start of 0 admits none. Marks nothing. */
export function freshOutputs<T extends AgentOperation>(operations: T[], opened: Set<string>, chat: string, runStart: number): T[] {
  if (runStart <= 0) return [];
  return outputCandidates(operations).filter((operation) => (operation.requested ?? 0) >= runStart && !opened.has(outputKey(chat, operation)));
}

/**
 * The output of a run to open by itself, marking every new output as opened. Outputs requested
 * before the run are marked the first time the set is empty; a start of 0 admits none.
 */
export function newestOutput<T extends AgentOperation>(operations: T[], opened: Set<string>, chat: string, runStart: number): T | undefined {
  if (opened.size === 0) {
    for (const operation of outputCandidates(operations)) if ((operation.requested ?? 0) < runStart) opened.add(outputKey(chat, operation));
  }
  const fresh = freshOutputs(operations, opened, chat, runStart);
  for (const operation of fresh) opened.add(outputKey(chat, operation));
  const reports = fresh.filter((operation) => /\.md$/i.test(operation.proposal?.path ?? "") && REPORT_WORDS.test(operation.proposal?.path ?? ""));
  return reports[reports.length - 1] ?? fresh[fresh.length - 1];
}

const reportKey = (chat: string, index: number) => `${chat}report${index}`;

/** The messages of a run whose managed report has not been opened yet. Marks nothing. */
export function waitingReports(messages: ChatMessage[], chat: string, requestStart: number, opened: Set<string>): number[] {
  const indexes: number[] = [];
  messages.forEach((message, index) => {
    if (index >= requestStart && message.generated_artifact && !opened.has(reportKey(chat, index))) indexes.push(index);
  });
  return indexes;
}

/** The messages of a run whose managed report has not been opened yet, marked as opened. */
export function reportsToOpen(messages: ChatMessage[], chat: string, requestStart: number, opened: Set<string>): number[] {
  const indexes = waitingReports(messages, chat, requestStart, opened);
  for (const index of indexes) opened.add(reportKey(chat, index));
  return indexes;
}

/**
 * Whether the end of a run is still to change the layout by itself: an output or a managed report
 * of the run is still to open in the side panel. Until it has, what the run's answer offers is not
 * yet where it will stay.
 */
export function endedRunSettling(
  operations: AgentOperation[],
  messages: ChatMessage[],
  opened: Set<string>,
  chat: string,
  start: RunStart,
): boolean {
  return freshOutputs(operations, opened, chat, start.started).length > 0 || waitingReports(messages, chat, start.requestStart, opened).length > 0;
}

/** The folder the shown chat's agent holds. */
export const shownRoot = () => useChatSideData.getState().agent?.root ?? undefined;
