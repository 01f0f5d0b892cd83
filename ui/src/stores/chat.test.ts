import { beforeEach, describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => ({
  running: [] as unknown,
  calls: [] as string[],
  reads: [] as Array<Record<string, unknown>>,
  manage: (): Promise<unknown> => Promise.resolve(null),
  changes: (): Promise<unknown> => Promise.reject(new Error("Estado ocupado")),
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push(cmd);
    if (cmd === "vertex_changes" || cmd === "vertex_manage") bridge.reads.push({ cmd, ...args });
    if (cmd === "vertex_running") {
      if (typeof bridge.running === "function") return (bridge.running as () => Promise<unknown>)();
      return Array.isArray(bridge.running) ? Promise.resolve(bridge.running) : Promise.reject(commandFailed("Estado ocupado"));
    }
    if (cmd === "vertex_changes") return bridge.changes();
    if (cmd === "vertex_manage") return bridge.manage();
    return Promise.resolve(null);
  }),
}));

import { finishRun, normaliseSnapshot, pollRunning, resetChatPin, startRun, useChatStore, useRunRegistry, useStreamTextStore, setStreamText } from "./chat";
import { commandFailed } from "../testing/failures";
import { wholeRead } from "../testing/storeReads";
import type { StoreRead } from "../contract/records";

const snapshot = (selected: string, ids: string[]) => ({ selected, conversations: ids.map((id) => ({ id })) });

describe("the chat pin", () => {
  it("keeps a window on its own chat until that chat is gone or the window selects another", () => {
    resetChatPin("c2"); // a chat window for c2
    expect(normaliseSnapshot(snapshot("c1", ["c1", "c2"])).selected).toBe("c2");
    expect(normaliseSnapshot(snapshot("c1", ["c1"])).selected).toBe("c1"); // c2 was deleted elsewhere
    expect(normaliseSnapshot(snapshot("c3", ["c1", "c3"])).selected).toBe("c1");
    expect(normaliseSnapshot(snapshot("c3", ["c1", "c3"]), true).selected).toBe("c3");
    resetChatPin(undefined); // the main window's first snapshot
    expect(normaliseSnapshot(snapshot("c1", ["c1"])).selected).toBe("c1");
  });
});

describe("running chats and the end of a run", () => {
  beforeEach(() => {
    bridge.calls = [];
    useRunRegistry.setState({ runs: {}, elsewhere: [] });
  });

  it("lists chats running elsewhere, never one with a run here, and refreshes once when one finishes", async () => {
    useChatStore.setState({ data: snapshot("c1", ["c1", "c2", "c3"]) });
    startRun("c1");
    bridge.running = ["c2", "c1", "c3"];
    await pollRunning();
    expect(useRunRegistry.getState().elsewhere).toEqual(["c2", "c3"]);
    expect(bridge.calls.filter((cmd) => cmd === "vertex_changes")).toEqual([]);
    bridge.running = ["c3"];
    await pollRunning();
    expect(useRunRegistry.getState().elsewhere).toEqual(["c3"]);
    expect(bridge.calls.filter((cmd) => cmd === "vertex_changes").length).toBe(1);
    bridge.running = "unreachable";
    await pollRunning();
    expect(useRunRegistry.getState().elsewhere).toEqual([]);
  });

  it("takes no answer asked before a run here ended, nor one asked before a later answer, as the chats running now", async () => {
    useChatStore.setState({ data: snapshot("c1", ["c1", "c2"]) });
    const answers: Array<(ids: string[]) => void> = [];
    bridge.running = () => new Promise((resolve) => answers.push(resolve));
    startRun("c1");
    const asked = pollRunning(); // while c1 runs here
    await finishRun("c1");
    answers[0](["c1"]);
    await asked;
    expect(useRunRegistry.getState().elsewhere).toEqual([]);

    const [older, newer] = [pollRunning(), pollRunning()];
    answers[2](["c2"]);
    await newer;
    answers[1](["c1", "c2"]);
    await older;
    expect(useRunRegistry.getState().elsewhere).toEqual(["c2"]);
  });

  it("ends the run and drops its streamed text even when the snapshot fails", async () => {
    const data = snapshot("c1", ["c1"]);
    useChatStore.setState({ data });
    startRun("c1");
    setStreamText("c1", () => "parcial");
    await finishRun("c1");
    expect(useRunRegistry.getState().runs).toEqual({});
    expect(useStreamTextStore.getState().texts.c1).toBeUndefined();
    expect(useChatStore.getState().data).toBe(data);
  });
});

describe("the store's load as views appear", () => {
  beforeEach(() => {
    bridge.calls = [];
    bridge.manage = () => Promise.resolve(null);
  });

  it("asks once for views appearing together and again for a view appearing later", async () => {
    const store = useChatStore.getState();
    await Promise.all([store.load(), store.load()]);
    expect(bridge.calls.filter((cmd) => cmd === "vertex_changes").length).toBe(1);
    await store.load();
    expect(bridge.calls.filter((cmd) => cmd === "vertex_changes").length).toBe(2);
    // A refresh after a change never waits on a shared load: it asks itself.
    const shared = store.load();
    await store.refresh();
    await shared;
    expect(bridge.calls.filter((cmd) => cmd === "vertex_changes").length).toBe(4);
  });

  it("reads the whole store when a chat's messages cannot be laid over those held", async () => {
    const store = useChatStore.getState();
    useChatStore.setState({ data: { selected: "c1", conversations: [{ id: "c1", messages: [{ content: "uno" }] }] }, revision: 3 });
    const whole = { ...wholeRead({ selected: "c1", conversations: [{ id: "c1", messages: [{ content: "uno" }, { content: "dos" }, { content: "tres" }] }] }), revision: 5 };
    const answers: unknown[] = [{ ...whole, revision: 4, whole: false, tails: { c1: 2 }, conversations: [{ id: "c1", messages: [{ content: "tres" }] }] }, whole];
    const before = bridge.changes;
    bridge.reads = [];
    bridge.changes = () => Promise.resolve(answers.shift());
    try {
      await store.read();
      await vi.waitFor(() => expect(useChatStore.getState().revision).toBe(5));
      expect(bridge.reads.map(({ since }) => since)).toEqual([3, undefined]);
      expect(useChatStore.getState().data?.conversations?.[0]?.messages).toEqual(whole.conversations[0].messages);
    } finally {
      bridge.changes = before;
      useChatStore.setState({ data: undefined, revision: 0 });
    }
  });

  it("gives the views appearing after the page's start its answer, until the store asks again", async () => {
    const store = useChatStore.getState();
    useChatStore.setState({ data: undefined });
    await store.open();
    // The start brought nothing: the first view asks again.
    await store.load();
    expect(bridge.calls.filter((cmd) => cmd === "vertex_changes").length).toBe(2);
    bridge.calls = [];
    useChatStore.setState({ data: snapshot("c1", ["c1"]) });
    await store.open();
    await Promise.all([store.load(), store.load()]);
    await store.load();
    expect(bridge.calls.filter((cmd) => cmd === "vertex_changes").length).toBe(1);
    await store.refresh();
    await store.load();
    expect(bridge.calls.filter((cmd) => cmd === "vertex_changes").length).toBe(3);
  });

  it("gives the views appearing a change's answer, under way or kept, and asks again after a refused change", async () => {
    const store = useChatStore.getState();
    const reads = () => bridge.calls.filter((cmd) => cmd === "vertex_changes").length;
    useChatStore.setState({ data: snapshot("c1", ["c1", "c2"]) });
    let answer: (value: unknown) => void = () => {};
    bridge.manage = () => new Promise((resolve) => (answer = resolve));
    const change = store.manage("select", "c2");
    const appearing = store.load();
    answer(snapshot("c2", ["c1", "c2"]));
    await appearing;
    expect(useChatStore.getState().data?.selected).toBe("c2");
    await change;
    await store.load();
    expect(reads()).toBe(0);
    bridge.manage = () => Promise.reject(commandFailed("Estado ocupado"));
    await expect(store.manage("select", "c1")).rejects.toEqual(commandFailed("Estado ocupado"));
    await store.load();
    expect(reads()).toBe(1);
  });
});

describe("reads of the store", () => {
  const read = (revision: number, selected: string, ids: string[], whole = true): StoreRead => ({
    ...wholeRead(snapshot(selected, ids)),
    revision,
    whole,
  });
  const waiting = () => {
    const pending: Array<(answer: StoreRead) => void> = [];
    bridge.changes = () => new Promise((resolve) => pending.push(resolve));
    return pending;
  };
  beforeEach(() => {
    resetChatPin(undefined);
    useChatStore.setState({ data: undefined, revision: 0 });
    bridge.reads = [];
  });

  it("reads one at a time: reads asked meanwhile share one read of what came after, and a newer change's answer stands", async () => {
    const pending = waiting();
    const store = useChatStore.getState();
    const first = store.read();
    const second = store.read();
    const third = store.read();
    // The turn's start and its end ask together: one read goes, the others wait for it.
    expect(bridge.reads.length).toBe(1);
    pending[0](read(2, "c2", ["c1", "c2"]));
    await first;
    await vi.waitFor(() => expect(bridge.reads.length).toBe(2));
    expect(bridge.reads.map(({ since }) => since)).toEqual([undefined, 2]);
    pending[1]({ ...read(3, "c2", []), whole: false, conversations: [{ id: "c1", name: "Viaje" }], chat_metadata: {} });
    expect(await second).toBe(await third);
    expect(bridge.reads.length).toBe(2);
    expect(useChatStore.getState().data?.conversations).toEqual([{ id: "c1", name: "Viaje" }, { id: "c2" }]);
    // A read that fails does not hold back the one asked after it.
    const failing = store.read();
    const after = store.read();
    pending[2](Promise.reject(new Error("Estado ocupado")) as never);
    await expect(failing).rejects.toThrow("Estado ocupado");
    await vi.waitFor(() => expect(bridge.reads.length).toBe(4));
    expect(bridge.reads[3].since).toBe(3);
    pending[3]({ ...read(3, "c2", []), whole: false, conversations: [], chat_metadata: {} });
    await after;
    // A read under way when a newer change's answer is kept: the change's answer stands.
    const fourth = store.read();
    store.keep(read(5, "c2", ["c2"]));
    pending[4](read(4, "c2", ["c1", "c2", "c3"]));
    await fourth;
    expect(useChatStore.getState().data?.conversations).toEqual([{ id: "c2" }]);
    expect(useChatStore.getState().revision).toBe(5);
  });

  it("asks for everything first, then for what changed after the store it holds, and lays the change over it", async () => {
    const pending = waiting();
    const store = useChatStore.getState();
    const start = store.read();
    pending[0](read(7, "c1", ["c1", "c2"]));
    await start;
    const held = useChatStore.getState().data?.conversations;
    const next = store.read();
    pending[1]({ ...read(9, "c1", []), whole: false, conversations: [{ id: "c2", name: "Viaje" }], chat_metadata: {} });
    await next;
    expect(bridge.reads.map(({ cmd, since }) => ({ cmd, since }))).toEqual([
      { cmd: "vertex_changes", since: undefined },
      { cmd: "vertex_changes", since: 7 },
    ]);
    const conversations = useChatStore.getState().data?.conversations;
    expect(conversations).toEqual([{ id: "c1" }, { id: "c2", name: "Viaje" }]);
    // The chat that did not change is the object the views already hold.
    expect(conversations?.[0]).toBe(held?.[0]);
    // A change asked for names the store held too.
    bridge.manage = () => Promise.resolve({ ...read(10, "c2", []), whole: false, conversations: [], chat_metadata: {} });
    await store.manage("select", "c2");
    expect(bridge.reads.at(-1)).toEqual({ cmd: "vertex_manage", action: "select", id: "c2", value: "", since: 9, open: ["c1"], load: [] });
    expect(useChatStore.getState().data?.selected).toBe("c2");
  });

  it("holds rows for the chats not open, reads a chat's messages as it opens, and lets go of those of a chat left", async () => {
    const said = (content: string) => ({ role: "user" as const, content });
    const pending = waiting();
    const store = useChatStore.getState();
    // The start: the selected chat with its messages, the other as a row.
    const start = store.read();
    pending[0]({
      ...read(3, "c1", []),
      conversations: [{ id: "c1", messages: [said("hola")] }, { id: "c2", messages: [] }],
      rows: { c2: { count: 2, last: "adiós" } },
    });
    await start;
    expect(bridge.reads[0]).toEqual({ cmd: "vertex_changes", open: [], load: [] });
    expect(useChatStore.getState().data?.rows).toEqual({ c2: { count: 2, last: "adiós" } });
    // Opening the row's chat asks for its messages with the selection; the chat left keeps its row alone.
    bridge.manage = () =>
      Promise.resolve({ ...read(4, "c2", []), whole: false, conversations: [{ id: "c2", messages: [said("uno"), said("adiós")] }], chat_metadata: {} });
    await store.manage("select", "c2");
    expect(bridge.reads.at(-1)).toMatchObject({ cmd: "vertex_manage", since: 3, open: ["c1"], load: ["c2"] });
    const opened = useChatStore.getState().data!;
    expect(opened.conversations?.map((chat) => [chat.id, chat.messages?.length])).toEqual([["c1", 0], ["c2", 2]]);
    expect(opened.rows).toEqual({ c1: { count: 1, last: "hola" } });
    // Another window renamed the chat left: this window's read names the chat it holds, and gets the other's row.
    const event = store.read();
    pending[1]({ ...read(5, "c1", []), whole: false, conversations: [{ id: "c1", name: "Viaje", messages: [] }], rows: { c1: { count: 1, last: "hola" } }, chat_metadata: {} });
    await event;
    expect(bridge.reads.at(-1)).toEqual({ cmd: "vertex_changes", since: 4, open: ["c2"], load: [] });
    expect(useChatStore.getState().data?.conversations?.[0]).toMatchObject({ id: "c1", name: "Viaje", messages: [] });
    expect(useChatStore.getState().data?.selected).toBe("c2");
    // A view beside the chat (a side-panel tab) shows the row's chat: its messages are read once.
    const hide = store.show("c1");
    store.loadOpen();
    store.loadOpen();
    expect(bridge.reads.filter((call) => call.cmd === "vertex_changes" && (call.load as string[] | undefined)?.includes("c1")).length).toBe(1);
    expect(bridge.reads.at(-1)).toEqual({ cmd: "vertex_changes", since: 5, open: ["c2"], load: ["c1"] });
    pending[2]({ ...read(5, "c1", []), whole: false, conversations: [{ id: "c1", name: "Viaje", messages: [said("hola")] }], chat_metadata: {} });
    await vi.waitFor(() => expect(useChatStore.getState().data?.rows).toEqual({}));
    hide();
  });
});
