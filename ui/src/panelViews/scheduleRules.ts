// The scheduled tasks as the panel and the runner read them: the list reply, the outcome of a
// run, and the texts of a task's line.
import type { ScheduleRunStatus, ScheduleStatus, TurnVerification } from "../contract/backend";

export type ScheduledTask = {
  id: string;
  chat: string;
  message: string;
  next: number;
  status: ScheduleStatus;
  background: boolean;
  last_status?: ScheduleRunStatus;
};
export type ScheduleList = { tasks: ScheduledTask[]; authorized: string[]; supervisor: { registered: boolean } };

export const EMPTY_SCHEDULE: ScheduleList = { tasks: [], authorized: [], supervisor: { registered: false } };
export const CADENCES = [
  [0, "Una vez"],
  [86_400_000, "Cada 24 horas"],
  [604_800_000, "Cada 7 días"],
] as const;
export const SCHEDULE_POLL_MS = 3000;
export const RUNNER_TICK_MS = 3000;
export const MESSAGE_LIMIT = 16_000;
export const LISTED_MESSAGE = 140;

/** A list reply read defensively; what cannot be read is left out. */
export function readScheduleList(value: unknown): ScheduleList {
  const record = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
  const tasks = (Array.isArray(record.tasks) ? record.tasks : [])
    .filter((task): task is Record<string, unknown> => !!task && typeof task === "object" && typeof (task as { id?: unknown }).id === "string")
    .map((task) => ({
      id: task.id as string,
      chat: String(task.chat ?? ""),
      message: String(task.message ?? ""),
      next: typeof task.next === "number" ? task.next : 0,
      status: String(task.status ?? "") as ScheduleStatus,
      background: task.background === true,
      last_status: typeof task.last_status === "string" ? (task.last_status as ScheduleRunStatus) : undefined,
    }));
  const authorized = Array.isArray(record.authorized) ? record.authorized.filter((id): id is string => typeof id === "string") : [];
  const supervisor = record.supervisor as { registered?: unknown } | undefined;
  return { tasks, authorized, supervisor: { registered: supervisor?.registered === true } };
}

const AWAITS_APPROVAL = "PENDING_USER_APPROVAL" satisfies TurnVerification;
const AWAITS_INPUT = "PENDING_USER_INPUT" satisfies TurnVerification;
/** What the verification of every turn that ended short begins with. */
const ENDED_SHORT = "PARTIAL" satisfies (TurnVerification extends `${infer Head}_${string}` ? Head : never);

/** The outcome a finished send reports, from the reply's verification. */
export function runnerOutcome(verification: unknown): Exclude<ScheduleRunStatus, "FAILED"> {
  if (verification === AWAITS_APPROVAL) return "WAITING_APPROVAL";
  if (verification === AWAITS_INPUT || (typeof verification === "string" && verification.startsWith(ENDED_SHORT))) return "PARTIAL";
  return "COMPLETED";
}

export function authorisationText(task: ScheduledTask, authorized: string[]): string {
  if (!authorized.includes(task.id)) return "Requiere autorización";
  return task.background ? "Autorizada también con KAVRO cerrado" : "Autorizada en esta sesión";
}

/** The "Primera ejecución" value (a local date and time) in milliseconds, or none. */
export function localTimeMs(text: string): number | undefined {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text);
  if (!match) return undefined;
  const [, y, mo, d, h, mi, s] = match.map(Number);
  const date = new Date(y, mo - 1, d, h, mi, Number.isNaN(s) ? 0 : s);
  return Number.isNaN(date.getTime()) ? undefined : date.getTime();
}

export const MESSAGE_MISSING = "Escribe qué debe hacer KAVRO.";
export const FIRST_RUN_MISSING = "Elige la fecha y la hora de la primera ejecución.";

/**
 * The form's own check before a create, answered in the interface's words rather than by the
 * browser's: the first field left blank, or none.
 */
export function formCheckText(message: string, first: string): string | undefined {
  if (message.trim() === "") return MESSAGE_MISSING;
  if (localTimeMs(first) === undefined) return FIRST_RUN_MISSING;
  return undefined;
}
