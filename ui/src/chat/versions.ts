// The versions of a chat's turns as the view reads them: where each fork's mark "‹ 2/3 ›" stands
// (on the person's message when an edit made its versions, beside the answer when a regenerate
// did), the person's message a regenerate starts from, a failed answer, and whether the turns an
// edit or a regenerate would set aside wrote files that stay in the folder.
import type { ChatMessage, Conversation, Fork } from "../contract/records";
import type { AgentOperation } from "./agentControls";
import { sentAttachments } from "./ChatFiles";

/** A fork as its mark shows it: version `shown` of `count`, at the person's message `at`. */
export type VersionMark = { at: number; shown: number; count: number };

/** How a failed answer's text begins (the back-end's own, stored as written). */
const FAILED_ANSWER_HEAD = "No pude terminar esto: ";
/** The capabilities whose completed operation leaves a file in the folder. */
const WRITING = new Set(["write_file", "export_docx", "export_pdf", "export_xlsx", "export_pptx", "export_chart", "report", "audio_master"]);

const record = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
const entries = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const textOf = (message: ChatMessage | undefined) => (typeof message?.content === "string" ? message.content : "");
const attachmentIds = (message: ChatMessage | undefined) => sentAttachments(message?.attachments).map((attachment) => attachment.id);

/** Whether two versions of a turn start with the same message: the same text and the same files. */
function sameStart(one: ChatMessage | undefined, other: ChatMessage | undefined): boolean {
  return textOf(one) === textOf(other) && attachmentIds(one).join("\n") === attachmentIds(other).join("\n");
}

/** A fork as stored, checked: its place on the path, its versions counted and the shown one among them. */
function checkedFork(value: unknown, length: number): (Fork & { count: number }) | undefined {
  const fork = record(value);
  const { at, shown } = fork;
  const setAside = entries(fork.set_aside);
  const count = 1 + setAside.length;
  if (!Number.isInteger(at) || (at as number) < 0 || (at as number) >= length) return undefined;
  if (!Number.isInteger(shown) || (shown as number) < 1 || (shown as number) > count || count < 2) return undefined;
  return { at: at as number, shown: shown as number, set_aside: setAside.map((tail) => ({ version: 0, forks: [], ...record(tail), messages: entries(record(tail).messages) as ChatMessage[] })), count };
}

/** The answer to the person's message `at`: the last of the assistant's messages right after it (drawn as one). */
export function answerAfter(messages: readonly ChatMessage[], at: number): number | undefined {
  let answer: number | undefined;
  for (let index = at + 1; index < messages.length && messages[index]?.role === "assistant"; index += 1) answer = index;
  return answer;
}

/** The marks of the chat's forks, by the index of the message each stands beside. */
export function versionMarks(conversation: Conversation | undefined): Map<number, VersionMark> {
  const marks = new Map<number, VersionMark>();
  const messages = conversation?.messages ?? [];
  for (const value of entries(conversation?.versions?.forks)) {
    const fork = checkedFork(value, messages.length);
    if (!fork) continue;
    const start = messages[fork.at];
    const edited = fork.set_aside.some((tail) => !sameStart(tail.messages[0], start));
    const place = edited ? fork.at : (answerAfter(messages, fork.at) ?? fork.at);
    marks.set(place, { at: fork.at, shown: fork.shown, count: fork.count });
  }
  return marks;
}

/** The person's message a regenerate of the answer at `index` starts from: the nearest above it. */
export function turnStart(messages: readonly ChatMessage[], index: number): number | undefined {
  for (let at = Math.min(index, messages.length) - 1; at >= 0; at -= 1) if (messages[at]?.role === "user") return at;
  return undefined;
}

/** The person's last message, which Up in an empty message box edits. */
export function lastOwnMessage(messages: readonly ChatMessage[]): number | undefined {
  return turnStart(messages, messages.length);
}

/** Whether an answer is a failed one, whose place "Reintentar" takes. */
export function failedAnswer(message: ChatMessage): boolean {
  return message.role === "assistant" && typeof message.error === "string" && message.error !== "" && textOf(message).startsWith(FAILED_ANSWER_HEAD);
}

/** An operation's status as the journal holds it now, else as the message stored it. */
function completedWrite(stored: unknown, journal: ReadonlyMap<string, AgentOperation>): boolean {
  const entry = record(stored);
  const now = typeof entry.id === "string" ? journal.get(entry.id) : undefined;
  const capability = now?.proposal?.capability ?? record(entry.proposal).capability;
  const status = now?.status ?? entry.status;
  return typeof capability === "string" && WRITING.has(capability) && status === "COMPLETED";
}

/** Whether an answer's turn left files in the folder: its operations, its mission's steps, or a saved report. */
function wroteFiles(message: ChatMessage, journal: ReadonlyMap<string, AgentOperation>): boolean {
  if (message.role !== "assistant") return false;
  if (Object.keys(record(message.generated_artifact)).length > 0) return true;
  if (entries(message.operations).some((entry) => completedWrite(entry, journal))) return true;
  return entries(record(message.mission).steps).some((step) => {
    const { operation, proposal, status } = record(step);
    if (typeof operation === "string" && journal.has(operation)) return completedWrite({ id: operation }, journal);
    return completedWrite({ proposal, status }, journal);
  });
}

/** Whether setting aside the messages from `at` on leaves files their turns wrote in the folder. */
export function leavesWrites(messages: readonly ChatMessage[], at: number, operations: readonly AgentOperation[]): boolean {
  const journal = new Map(operations.map((operation) => [operation.id, operation]));
  return messages.slice(at).some((message) => wroteFiles(message, journal));
}
