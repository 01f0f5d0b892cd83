import { beforeEach, describe, expect, it, vi } from "vitest";

// The store's change events as the shell delivers them, and the snapshot reads they start: each
// read waits for the test to answer it.
const shell = vi.hoisted(() => ({
  changed: undefined as ((payload: unknown) => void) | undefined,
  reads: [] as Array<{ answer: (snapshot: unknown) => void; fail: (error: unknown) => void }>,
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  subscribeStoreEvents: (handler: (payload: unknown) => void) => {
    shell.changed = handler;
    return () => {
      shell.changed = undefined;
    };
  },
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd) => {
    if (cmd !== "vertex_changes") return Promise.reject(new Error(`unexpected ${cmd}`));
    return new Promise((answer, fail) => shell.reads.push({ answer, fail }));
  }),
}));

import { resetChatPin, useChatStore } from "./chat";
import { followStoreChanges } from "./storeChanges";

const snapshot = (name: string) => ({ selected: "c1", conversations: [{ id: "c1", name }] });
const shownName = () => useChatStore.getState().data?.conversations?.[0]?.name;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("following the store's changes", () => {
  let stop: () => void;
  beforeEach(() => {
    stop?.();
    shell.reads = [];
    resetChatPin(undefined);
    useChatStore.setState({ data: snapshot("Antes"), error: "" });
    stop = followStoreChanges();
  });

  it("reads the store again after a change another window saved", async () => {
    shell.changed?.({ revision: 4 });
    expect(shell.reads).toHaveLength(1);
    shell.reads[0].answer(snapshot("Después"));
    await settle();
    expect(shownName()).toBe("Después");
  });

  it("reads once more after a burst of changes that came during a read, and the last read shows the last change", async () => {
    shell.changed?.({ revision: 1 });
    shell.changed?.({ revision: 2 });
    shell.changed?.({ revision: 3 });
    expect(shell.reads).toHaveLength(1);
    shell.reads[0].answer(snapshot("Primera"));
    await settle();
    expect(shell.reads).toHaveLength(2);
    shell.reads[1].answer(snapshot("Última"));
    await settle();
    expect(shell.reads).toHaveLength(2);
    expect(shownName()).toBe("Última");
  });

  it("keeps what it shows and says nothing when a read fails, and reads at the next change", async () => {
    shell.changed?.({ revision: 1 });
    shell.reads[0].fail("Estado ocupado");
    await settle();
    expect(shownName()).toBe("Antes");
    expect(useChatStore.getState().error).toBe("");
    shell.changed?.({ revision: 2 });
    expect(shell.reads).toHaveLength(2);
    shell.reads[1].answer(snapshot("Después"));
    await settle();
    expect(shownName()).toBe("Después");
  });
});
