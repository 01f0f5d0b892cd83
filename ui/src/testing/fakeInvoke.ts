// A stand-in for the bridge's invokeCommand and invokeSerialized in tests that mock the bridge. It
// has their typed signature, so the code under test is checked against the command map as it is
// with the real bridge, and a test's answer names only commands that exist.
import type { CommandName, invokeCommand } from "../bridge";
import { asStoreRead } from "./storeReads";

/** A call as a stand-in receives it: arguments as sent, `{}` when left out. */
export type SeenCall = { cmd: CommandName; args: Record<string, unknown> };

/** The commands that answer reads of the conversation store: a test may answer them with a whole store. */
const STORE_READS: ReadonlySet<CommandName> = new Set(["vertex_changes", "vertex_manage", "vertex_version"]);

/**
 * Hands each call to `answer` and gives back its promise as it is, settled or not; a whole store
 * answered to a read of the store comes back as the whole read the back-end would answer, the
 * chats the read does not ask the messages of as rows.
 */
export function fakeInvoke(answer: (cmd: CommandName, args: Record<string, unknown>) => Promise<unknown>): typeof invokeCommand {
  return ((cmd: CommandName, args: Record<string, unknown> = {}) => {
    const answered = answer(cmd, args);
    return STORE_READS.has(cmd) && answered instanceof Promise ? answered.then((read) => asStoreRead(read, args)) : answered;
  }) as typeof invokeCommand;
}
