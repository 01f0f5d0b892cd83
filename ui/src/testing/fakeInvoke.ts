// A stand-in for the bridge's invokeCommand and invokeSerialized in tests that mock the bridge. It
// has their typed signature, so the code under test is checked against the command map as it is
// with the real bridge, and a test's answer names only commands that exist.
import type { CommandName, invokeCommand } from "../bridge";

/** A call as a stand-in receives it: arguments as sent, `{}` when left out. */
export type SeenCall = { cmd: CommandName; args: Record<string, unknown> };

/** Hands each call to `answer` and gives back its promise as it is, settled or not. */
export function fakeInvoke(answer: (cmd: CommandName, args: Record<string, unknown>) => Promise<unknown>): typeof invokeCommand {
  return ((cmd: CommandName, args: Record<string, unknown> = {}) => answer(cmd, args)) as typeof invokeCommand;
}
