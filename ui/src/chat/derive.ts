// What the chat view derives from the data on each drawing: the chat title, the context figures,
// the active mission and the plan of the rail.
import type { ChatMessage, Conversation } from "../stores/chat";
import type { ContextFigures } from "../stores/chatData";
import type { Mission, PlanItem } from "../missions/phases";
import type { Capability, OperationStatus } from "../contract/backend";
import type { DeliveryStatus } from "../contract/backend";
import { translateText as t } from "../i18n";

export const TITLE_LIMIT = 75;
/** The name a new chat is stored with. */
export const DEFAULT_CHAT_NAME = "Nueva conversación";
const DEFAULT_NAMES = ["nueva conversación", "new conversation", "nova conversa"];
const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

export function chatTitle(conversation: Conversation | undefined, optimistic?: string): string {
  if (!conversation) return collapse(optimistic ?? "").slice(0, TITLE_LIMIT);
  const name = conversation.name ?? "";
  const trimmed = name.trim();
  const defaultName = trimmed === "" || DEFAULT_NAMES.includes(trimmed.toLowerCase());
  const firstUser = (conversation.messages ?? []).find((message) => message.role === "user");
  const first = collapse(typeof firstUser?.content === "string" ? firstUser.content : optimistic ?? "");
  if (defaultName && first) return first.slice(0, TITLE_LIMIT);
  if (first.length > trimmed.length && first.startsWith(trimmed)) return `${trimmed}…`;
  return shownChatName(name);
}

/** A chat's name as shown: the default name in the interface's language while it is stored as given; a name the person gave as it is. */
export function shownChatName(name: string): string {
  return name === DEFAULT_CHAT_NAME ? t(DEFAULT_CHAT_NAME) : name;
}

export const DEFAULT_CONTEXT_TARGET = 250000;

export function contextFigures(context: ContextFigures | undefined): { active?: number; target: number; percent: number } {
  const target = typeof context?.owner_target === "number" && context.owner_target > 0 ? context.owner_target : DEFAULT_CONTEXT_TARGET;
  const active = typeof context?.active_tokens === "number" ? context.active_tokens : undefined;
  const percent = active ? Math.min(100, Math.round((active / target) * 100)) : 0;
  return { active, target, percent };
}

/** The context button's figure: thousands with one decimal, or a dash. */
export function contextButtonFigure(active: number | undefined): string {
  return active ? `${(active / 1000).toFixed(1)}K` : "—";
}

/**
 * The mission the view follows: a multi-step mission of the remembered run, else while the turn
 * runs its running adaptive mission, else once it ended the mission named by the last message.
 */
export function activeMissionId(
  missions: Mission[],
  runStart: number | undefined,
  pending: boolean,
  lastMessage: ChatMessage | undefined,
): string | undefined {
  const children = new Set(missions.filter((mission) => mission.adaptive).flatMap((mission) => mission.children ?? []));
  const since = (mission: Mission) => runStart !== undefined && (mission.created ?? 0) >= runStart;
  const planned = [...missions]
    .reverse()
    .find((mission) => !mission.adaptive && (mission.steps?.length ?? 0) > 1 && since(mission) && !children.has(mission.id));
  if (planned) return planned.id;
  if (pending) return [...missions].reverse().find((mission) => mission.adaptive && mission.status === "RUNNING" && since(mission))?.id;
  const named = lastMessage?.mission;
  if (named && typeof named === "object" && typeof (named as { id?: unknown }).id === "string") return (named as { id: string }).id;
  return undefined;
}

export function railPlan(pending: boolean, runPlan: unknown[] | undefined, messages: ChatMessage[]): PlanItem[] {
  if (pending) return (runPlan ?? []) as PlanItem[];
  const last = [...messages].reverse().find((message) => message.role === "assistant");
  return Array.isArray(last?.plan) ? (last.plan as PlanItem[]) : [];
}

/** The last six distinct search suggestions of the chat's answers. */
export function searchSuggestions(messages: ChatMessage[]): string[] {
  const seen: string[] = [];
  for (const message of messages) {
    for (const entry of Array.isArray(message.grounding) ? message.grounding : []) {
      const html = (entry as { searchEntryPoint?: { renderedContent?: unknown } })?.searchEntryPoint?.renderedContent;
      if (typeof html === "string" && html && !seen.includes(html)) seen.push(html);
    }
  }
  return seen.slice(-6);
}

export const OUTPUT_CAPABILITIES = ["write_file", "report", "export_docx", "export_pdf", "export_xlsx", "export_pptx", "export_chart", "audio_master"];

export type ManagedReport = { index: number; title: string };

/** The answers whose report was written and read back. */
export function managedReports(messages: ChatMessage[]): ManagedReport[] {
  const reports: ManagedReport[] = [];
  messages.forEach((message, index) => {
    const artifact = message.generated_artifact as { status?: DeliveryStatus; title?: unknown } | undefined;
    if (artifact?.status === "FILE_CREATED_AND_READBACK_VERIFIED") reports.push({ index, title: typeof artifact.title === "string" ? artifact.title : "" });
  });
  return reports;
}

type OutputOperation = { id: string; status?: OperationStatus; proposal?: { capability?: Capability; path?: string } | null };

/**
 * The files the chat's operations wrote, one per path (its latest operation, at the place the path
 * first appeared), without those a managed report already lists by name.
 */
export function fileOutputs<T extends OutputOperation>(operations: T[], reportTitles: string[]): T[] {
  const byPath = new Map<string, T>();
  for (const operation of operations) {
    const path = operation.proposal?.path ?? "";
    if (operation.status !== "COMPLETED" || !OUTPUT_CAPABILITIES.includes(operation.proposal?.capability ?? "") || !path) continue;
    byPath.set(path, operation);
  }
  return [...byPath.entries()].filter(([path]) => !reportTitles.includes(path.split("/").pop() ?? "")).map(([, operation]) => operation);
}

export const MODE_LABELS: Record<string, string> = { Ask: "Pedir autorización", Automatic: "Automático", FullControl: "Control total" };
