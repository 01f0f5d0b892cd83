// The shown chat's side data: its agent snapshot, context figures, attachments, intake progress
// and references, loaded together and polled while the chat is shown.
import { create } from "zustand";
import { invokeCommand, type Commands } from "../bridge";
import type { BackendCommands } from "../contract/backend";
import type { AgentEvent, Attachment, ContextFigures } from "../contract/records";
import { list } from "../lists";
import { useChatStore } from "./chat";
import { shareData } from "./sharedSnapshot";
import { answerOrder } from "./answerOrder";

export type { AgentEvent, Attachment, ContextFigures } from "../contract/records";
/** The chat's agent state, as the agent commands answer it. */
export type AgentState = Commands["agent_snapshot"]["result"];
/** The chat's intake progress as the page reads it: the back-end's record, with its status. */
export type IntakeProgress = Commands["intake_progress"]["result"];

export type ChatSideData = {
  chat?: string;
  agent?: AgentState;
  context?: ContextFigures;
  attachments: Attachment[];
  progress: IntakeProgress;
  references: BackendCommands["intake_references"]["result"];
};

export const IDLE_PROGRESS: IntakeProgress = { status: "IDLE" };
export const CHAT_DATA_POLL_MS = 1500;

export const useChatSideData = create<ChatSideData>()(() => ({ attachments: [], progress: IDLE_PROGRESS, references: [] }));

/** Forgets what was held for the previous chat. */
export function resetChatData(chat: string | undefined): void {
  useChatSideData.setState({ chat, agent: undefined, context: undefined, attachments: [], progress: IDLE_PROGRESS, references: [] }, true);
}

function lastEventId(snapshot: AgentState | undefined): unknown {
  const events = list(snapshot?.events) as AgentEvent[];
  return events.length > 0 ? events[events.length - 1]?.event_id : undefined;
}

const fieldsOf = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

/** The states the view draws from: each operation's status, undo checkpoint and duration, and each
 * mission's status, children and steps. An approval, a finished write or an undo changes an
 * operation's status without a new journal event, so the count and the last event alone miss it. */
function progressText(snapshot: AgentState): string {
  const operations = list(snapshot.operations).map((item) => {
    const operation = fieldsOf(item);
    return [operation.id, operation.status, operation.checkpoint ?? null, operation.duration_ms ?? null];
  });
  const missions = list(snapshot.missions).map((item) => {
    const mission = fieldsOf(item);
    const steps = list(mission.steps).map((step) => [fieldsOf(step).id, fieldsOf(step).status, fieldsOf(step).operation ?? null]);
    return [mission.id, mission.status, list(mission.children), steps];
  });
  return JSON.stringify([operations, missions]);
}

/** Whether a new agent snapshot differs in what the view draws from: folder and whether it is still
 * on disk, mode, last event, and the state of each operation and mission. */
export function agentSnapshotChanged(held: AgentState | undefined, next: AgentState): boolean {
  if (!held) return true;
  return (
    held.root !== next.root ||
    held.root_missing !== next.root_missing ||
    held.mode !== next.mode ||
    list(held.operations).length !== list(next.operations).length ||
    lastEventId(held) !== lastEventId(next) ||
    progressText(held) !== progressText(next)
  );
}

// Loads in the order they were asked: the poll and a change's own load overlap.
const order = answerOrder();

/**
 * Loads the five side values of a chat; stores them only while the chat is still the shown one
 * and no later load's answer is stored already (an older answer never overwrites what a change
 * left). Answers the agent snapshot it read, stored or not.
 */
export async function loadChatData(chat = useChatStore.getState().data?.selected): Promise<AgentState | undefined> {
  if (!chat) return undefined;
  const load = order.ask();
  const [agent, context, attachments, progress, references] = await Promise.all([
    invokeCommand("agent_snapshot", { id: chat }),
    invokeCommand("vertex_context", { id: chat }),
    invokeCommand("intake_snapshot", { id: chat }),
    invokeCommand("intake_progress", { id: chat }),
    invokeCommand("intake_references", { id: chat }),
  ]);
  if (useChatStore.getState().data?.selected !== chat || !order.keep(load)) return agent ?? undefined;
  const held = useChatSideData.getState();
  const change: Partial<ChatSideData> = {
    attachments: list(attachments) as Attachment[],
    progress: progress && typeof progress === "object" && typeof progress.status === "string" ? progress : IDLE_PROGRESS,
    references: list(references),
  };
  // What did not change stays the object the views hold: each operation's card is drawn again only
  // when that operation changed.
  if (agent && typeof agent === "object" && agentSnapshotChanged(held.agent, agent)) change.agent = shareData(held.agent, agent);
  if (JSON.stringify(context) !== JSON.stringify(held.context)) change.context = context ?? undefined;
  useChatSideData.setState(change);
  return agent ?? undefined;
}
