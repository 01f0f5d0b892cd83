import { beforeEach, describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => ({
  answers: {} as Record<string, unknown>,
  hold: null as null | Promise<void>,
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke(async (cmd) => {
    // What the back-end holds when asked, answered once the hold (a busy back-end) lets it go.
    const answer = bridge.answers[cmd];
    if (bridge.hold) await bridge.hold;
    if (answer instanceof Error) throw commandFailed(answer.message);
    return answer;
  }),
}));

import { useChatStore } from "./chat";
import { IDLE_PROGRESS, loadChatData, resetChatData, useChatSideData } from "./chatData";
import { commandFailed } from "../testing/failures";

const agent = (operations: unknown[], lastEvent: number, extra = {}) => ({
  root: "/w",
  mode: "Ask",
  operations,
  events: [{ event_id: lastEvent - 1 }, { event_id: lastEvent }],
  missions: [],
  ...extra,
});

beforeEach(() => {
  useChatStore.setState({ data: { conversations: [{ id: "c1" }, { id: "c2" }], selected: "c1" } });
  resetChatData("c1");
  bridge.hold = null;
  bridge.answers = {
    agent_snapshot: agent([{ id: "o1", status: "PENDING" }], 5),
    vertex_context: { active_tokens: 10 },
    intake_snapshot: [{ id: "a1", name: "a.pdf" }],
    intake_progress: { status: "HASHING", bytes_read: 1 },
    intake_references: [{ id: "r1" }],
  };
});

describe("loadChatData", () => {
  it("stores the five values of the shown chat", async () => {
    await loadChatData("c1");
    expect(useChatSideData.getState()).toMatchObject({
      agent: { root: "/w" },
      context: { active_tokens: 10 },
      attachments: [{ id: "a1" }],
      progress: { status: "HASHING" },
      references: [{ id: "r1" }],
    });
  });

  it("keeps the held agent snapshot and context unless what the view draws from changed", async () => {
    await loadChatData("c1");
    const held = useChatSideData.getState();
    bridge.answers.agent_snapshot = agent([{ id: "o1", status: "PENDING" }], 5);
    bridge.answers.vertex_context = { active_tokens: 10 };
    await loadChatData("c1");
    expect(useChatSideData.getState().agent).toBe(held.agent);
    expect(useChatSideData.getState().context).toBe(held.context);
    const mission = (status: string, step: string, extra = {}) => ({
      missions: [{ id: "m1", status, children: [], steps: [{ id: "s1", status: step, operation: "o1" }], ...extra }],
    });
    // Each row changes one thing of the snapshot before it; an approved write completes with its
    // checkpoint without any new journal event.
    const changes: Array<[string, unknown]> = [
      ["mode", agent([{ id: "o1" }], 5, { mode: "Automatic" })],
      ["root", agent([{ id: "o1" }], 5, { root: "/otra" })],
      ["count", agent([{ id: "o1" }, { id: "o2" }], 5, { root: "/otra" })],
      ["last event", agent([{ id: "o1" }, { id: "o2" }], 6, { root: "/otra" })],
      ["status", agent([{ id: "o1", status: "COMPLETED" }, { id: "o2" }], 6, { root: "/otra" })],
      ["checkpoint", agent([{ id: "o1", status: "COMPLETED", checkpoint: "cp-1" }, { id: "o2" }], 6, { root: "/otra" })],
      ["duration", agent([{ id: "o1", status: "COMPLETED", checkpoint: "cp-1", duration_ms: 12 }, { id: "o2" }], 6, { root: "/otra" })],
      ["undone", agent([{ id: "o1", status: "REVERTED", duration_ms: 12 }, { id: "o2" }], 6, { root: "/otra" })],
      ["mission", agent([{ id: "o1", status: "REVERTED", duration_ms: 12 }, { id: "o2" }], 6, { root: "/otra", ...mission("RUNNING", "PENDING") })],
      ["mission status", agent([{ id: "o1", status: "REVERTED", duration_ms: 12 }, { id: "o2" }], 6, { root: "/otra", ...mission("COMPLETED", "PENDING") })],
      ["step status", agent([{ id: "o1", status: "REVERTED", duration_ms: 12 }, { id: "o2" }], 6, { root: "/otra", ...mission("COMPLETED", "COMPLETED") })],
      ["children", agent([{ id: "o1", status: "REVERTED", duration_ms: 12 }, { id: "o2" }], 6, { root: "/otra", ...mission("COMPLETED", "COMPLETED", { children: ["m2"] }) })],
    ];
    for (const [name, snapshot] of changes) {
      const before = useChatSideData.getState().agent;
      bridge.answers.agent_snapshot = snapshot;
      await loadChatData("c1");
      expect(useChatSideData.getState().agent, name).not.toBe(before);
    }
  });

  it("drops the answers of a chat that is no longer shown", async () => {
    let release = () => {};
    bridge.hold = new Promise((resolve) => (release = resolve));
    const loading = loadChatData("c1");
    useChatStore.setState({ data: { conversations: [{ id: "c1" }, { id: "c2" }], selected: "c2" } });
    resetChatData("c2");
    release();
    await loading;
    expect(useChatSideData.getState()).toMatchObject({ chat: "c2", agent: undefined, attachments: [], progress: IDLE_PROGRESS });
  });

  it("never lets a load's answer overwrite the answer of a load asked after it", async () => {
    // The poll asks, the person undoes a write, the undo's own load answers; the poll's answer,
    // held back by a busy back-end, comes last.
    let release = () => {};
    bridge.hold = new Promise((resolve) => (release = resolve));
    bridge.answers.agent_snapshot = agent([{ id: "o1", status: "COMPLETED", checkpoint: "cp-1" }], 5);
    const poll = loadChatData("c1");
    bridge.hold = null;
    bridge.answers.agent_snapshot = agent([{ id: "o1", status: "REVERTED", checkpoint: "cp-1" }], 6);
    bridge.answers.intake_references = [{ id: "r2" }];
    await loadChatData("c1");
    release();
    await poll;
    expect(useChatSideData.getState()).toMatchObject({ agent: { operations: [{ status: "REVERTED" }] }, references: [{ id: "r2" }] });
    // A later load that answers first is not undone by the one before it either way round.
    bridge.answers.agent_snapshot = agent([{ id: "o1", status: "REVERTED", checkpoint: "cp-1" }, { id: "o2", status: "PENDING" }], 7);
    await loadChatData("c1");
    expect(useChatSideData.getState().agent?.operations).toHaveLength(2);
  });

  it("stores nothing when any of the five calls fails", async () => {
    bridge.answers.intake_references = new Error("Referencias ocupadas");
    await expect(loadChatData("c1")).rejects.toEqual(commandFailed("Referencias ocupadas"));
    expect(useChatSideData.getState()).toMatchObject({ agent: undefined, attachments: [] });
  });

  it("reads malformed answers as empty lists and an idle intake", async () => {
    bridge.answers = { agent_snapshot: null, vertex_context: null, intake_snapshot: { id: "x" }, intake_progress: "HASHING", intake_references: 3 };
    await loadChatData("c1");
    expect(useChatSideData.getState()).toMatchObject({ agent: undefined, context: undefined, attachments: [], progress: IDLE_PROGRESS, references: [] });
  });
});
