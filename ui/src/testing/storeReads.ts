// Reads of the conversation store as the back-end answers them (`vertex_changes`, `vertex_manage`),
// made from the whole stores that tests write: each a whole read, numbered after every read made
// before it in the test file, so that the window takes it as the newest.
import type { Snapshot, StoreRead } from "../contract/records";

let revision = 0;

/** `snapshot` as a whole read of the store, newer than every read made before it. */
export function wholeRead(snapshot: Snapshot): StoreRead {
  revision += 1;
  return {
    revision,
    whole: true,
    version: 6,
    consent: false,
    principal: "",
    project: "",
    retain: true,
    selected: "",
    removed: [],
    tails: {},
    order: null,
    schedules: [],
    activity: [],
    ...snapshot,
    conversations: snapshot.conversations ?? [],
    chat_metadata: snapshot.chat_metadata ?? {},
  } as StoreRead;
}

/** A test's answer to a store read: a whole store it wrote becomes a whole read; a read stays as it is. */
export function asStoreRead(answer: unknown): unknown {
  if (typeof answer !== "object" || answer === null || "revision" in answer) return answer;
  return wholeRead(answer as Snapshot);
}

/** A change's arguments as the person's action gives them: without the held store's number, which every change names. */
export function changeArgs(args: Record<string, unknown>): Record<string, unknown> {
  const { since: _since, ...rest } = args;
  return rest;
}
