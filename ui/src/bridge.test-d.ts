// Checked by tsc with the rest of the sources, never run: each line marked @ts-expect-error must
// be refused, or the build fails.
import { describe, expectTypeOf, test } from "vitest";
import { invokeCommand, invokeSerialized } from "./bridge";
import { fakeInvoke } from "./testing/fakeInvoke";
import type { Snapshot } from "./stores/chat";
import type { AgentState } from "./stores/chatData";

const onEvent = { $channel: "c" };

describe("the command map", () => {
  test("refuses a command name it does not hold, in calls and in test stand-ins", () => {
    // @ts-expect-error misspelt command
    void invokeCommand("vertex_snapshots");
    // @ts-expect-error misspelt command on the serialised path
    void invokeSerialized("browser_acton", { id: "t1", chat: "c1", action: "close" });
    // @ts-expect-error a stand-in's answer compares with a command that does not exist
    fakeInvoke(async (cmd) => (cmd === "vertex_runing" ? [] : null));
  });

  test("refuses misspelt, missing, mistyped and unread arguments", () => {
    // @ts-expect-error misspelt required argument
    void invokeCommand("vertex_steer", { id: "c1", mesage: "hola" });
    // @ts-expect-error misspelt optional argument, which the back-end would drop without a word
    void invokeCommand("vertex_send", { id: "c1", message: "hola", onEvent, reserch: true });
    // @ts-expect-error the back-end reads camelCase here
    void invokeCommand("workspace_read", { root_id: "r1", relative: "a.md" });
    // @ts-expect-error required argument left out
    void invokeCommand("agent_snapshot");
    // @ts-expect-error an index is a number
    void invokeCommand("vertex_report_action", { id: "c1", index: "2", action: "save" });
    // @ts-expect-error a mode the agent does not have
    void invokeCommand("agent_mode", { id: "c1", mode: "Auto", confirmed: true });
    // @ts-expect-error a command without arguments takes none
    void invokeCommand("vertex_snapshot", { id: "c1" });
    // @ts-expect-error the bridge adds the language itself
    void invokeCommand("vertex_running", { locale: "en" });
  });

  test("lets arguments be left out only where none is required, and types the answers", () => {
    expectTypeOf(invokeCommand("vertex_snapshot")).resolves.toMatchTypeOf<Snapshot>();
    expectTypeOf(invokeCommand("vertex_running", {})).resolves.toEqualTypeOf<string[]>();
    expectTypeOf(invokeCommand("agent_snapshot", { id: "c1" })).resolves.toEqualTypeOf<AgentState>();
    expectTypeOf(invokeCommand("agent_stop")).resolves.toBeNull();
  });
});
