// The window follows the conversation store as other windows and tasks change it: each saved
// change the back-end tells of reads what changed since the store the window holds.
import { subscribeStoreEvents } from "../bridge";
import { useChatStore } from "./chat";

/**
 * `read` once per burst of `changed` calls: one read at a time, and one more after it when a
 * change came while it was under way, so the last read always follows the last change.
 */
export function coalescedReads(read: () => Promise<void>): () => void {
  let reading = false;
  let again = false;
  const readUntilSettled = async () => {
    reading = true;
    do {
      again = false;
      await read().catch(() => undefined);
    } while (again);
    reading = false;
  };
  return () => {
    if (reading) again = true;
    else void readUntilSettled();
  };
}

/** Reads the store again after each change saved; answers the unsubscription. A failed read is silent: the next change reads again. */
export function followStoreChanges(): () => void {
  const changed = coalescedReads(async () => {
    await useChatStore.getState().read();
  });
  return subscribeStoreEvents(() => changed());
}
