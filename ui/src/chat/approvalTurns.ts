// Where the approvals waiting are drawn: each with the turn that asked for it. The cards of a turn
// that later messages (or a run under way) follow stand right after that turn's answer; the cards
// of the latest turn, and those of no turn the list knows, stand at the end of the list.
import type { ChatMessage, Operation } from "../contract/records";
import { list } from "../lists";
import type { MergedMessage } from "./mergeMessages";

export type ApprovalGroups<T extends Operation = Operation> = {
  /** By the index of the drawn message they follow: the operations whose cards go after it. */
  after: Map<number, T[]>;
  /** The operations whose cards close the list. */
  end: T[];
};

const lists = (message: ChatMessage, id: string) => list<{ id?: unknown }>(message.operations).some((entry) => entry?.id === id);
const time = (value: unknown) => (typeof value === "number" ? value : undefined);

/**
 * The message of the turn that asked for `operation`: the last answer that lists it, else the
 * latest turn started at or before the request, when it had not finished before it.
 */
export function askingMessage(messages: ChatMessage[], operation: Operation): number | undefined {
  for (let at = messages.length - 1; at >= 0; --at) if (lists(messages[at], operation.id)) return at;
  const requested = time(operation.requested);
  if (requested === undefined) return undefined;
  for (let at = messages.length - 1; at >= 0; --at) {
    const started = time(messages[at].process_started);
    if (started === undefined || started > requested) continue;
    const finished = time(messages[at].process_finished);
    return finished === undefined || requested <= finished ? at : undefined;
  }
  return undefined;
}

/**
 * The operations waiting for approval among `operations`, in their order, grouped by where their
 * cards are drawn among the `merged` entries of `messages`. `running`: a run of the chat is under
 * way, so the latest turn is followed too.
 */
export function groupApprovals<T extends Operation>(messages: ChatMessage[], merged: MergedMessage[], operations: T[], running: boolean): ApprovalGroups<T> {
  const groups: ApprovalGroups<T> = { after: new Map(), end: [] };
  const last = merged[merged.length - 1]?.index;
  for (const operation of operations) {
    if (operation.status !== "PENDING") continue;
    const asking = askingMessage(messages, operation);
    // The drawn entry that holds the message: merged answers carry the index of their last one.
    const entry = asking === undefined ? undefined : merged.find((candidate) => candidate.index >= asking)?.index;
    if (entry === undefined || (entry === last && !running)) {
      groups.end.push(operation);
      continue;
    }
    const group = groups.after.get(entry);
    if (group) group.push(operation);
    else groups.after.set(entry, [operation]);
  }
  return groups;
}
