import { beforeEach, describe, expect, it, vi } from "vitest";
import type { GatewaySnapshot } from "./gatewayTypes";
import type { SeenCall } from "../testing/fakeInvoke";

type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void };
const bridge = vi.hoisted(() => ({
  calls: [] as SeenCall[],
  held: [] as Pending[],
  answer: undefined as undefined | ((cmd: string, args: Record<string, unknown>) => unknown),
  channel: undefined as undefined | ((message: unknown) => void),
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  createChannel: (handler: (message: unknown) => void) => {
    bridge.channel = handler;
    return { $channel: "ch" };
  },
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (bridge.answer) return Promise.resolve().then(() => bridge.answer!(cmd, args));
    return new Promise((resolve, reject) => bridge.held.push({ resolve, reject }));
  }),
}));

import { generateGoverned, initialConsole, useGatewayConsole } from "./gatewayConsole";

const approved = (workspace: string): GatewaySnapshot => ({
  policy_state: "NATIVE_APPROVED",
  policy: { workspace, version: 1, retain: false },
  eligibility: { selection_error: null },
  providers: [{ provider: "groq", name: "Groq", connection_status: "CONNECTED" }],
});

describe("GatewayConsoleStore", () => {
  beforeEach(() => {
    bridge.calls = [];
    bridge.held = [];
    bridge.answer = undefined;
    useGatewayConsole.setState({ ...initialConsole, snapshot: undefined, preview: undefined, decision: undefined, active: undefined });
  });

  it("drops a snapshot that returns after the selection or the workspace changed", async () => {
    const store = useGatewayConsole.getState();
    const first = store.refresh("w1");
    store.set({ mode: "local" });
    bridge.held[0].resolve({ policy_state: "STALE" });
    await first;
    expect(useGatewayConsole.getState().snapshot).toBeUndefined();

    const second = store.refresh("w1");
    const third = store.refresh("w2");
    bridge.held[1].resolve({ policy_state: "OLD WORKSPACE" });
    bridge.held[2].resolve({ policy_state: "CURRENT" });
    await Promise.all([second, third]);
    expect(useGatewayConsole.getState()).toMatchObject({ workspace: "w2", snapshot: { policy_state: "CURRENT" } });
  });

  it("a change of selection clears the error and the route and keeps the snapshot without eligibility", () => {
    useGatewayConsole.setState({ workspace: "w1", error: "X", decision: { provider: "groq" }, snapshot: approved("w1") });
    useGatewayConsole.getState().set({ kind: "SIMPLE_ANSWER" });
    expect(useGatewayConsole.getState().error).toBe("X");
    useGatewayConsole.getState().set({ kind: "FLOW" });
    const state = useGatewayConsole.getState();
    expect(state).toMatchObject({ kind: "FLOW", error: "", decision: undefined });
    expect(state.snapshot).not.toHaveProperty("eligibility");
    expect(state.snapshot?.policy_state).toBe("NATIVE_APPROVED");
  });

  it("a preview is sent with the store's selection, and reused by a plain refresh", async () => {
    bridge.answer = () => approved("w1");
    useGatewayConsole.setState({ workspace: "w1", mode: "manual", model: "groq/llama", kind: "BLUEPRINT" });
    const preview = {
      workspace: "other",
      session: "eligibility-preview",
      request_id: "eligibility-preview",
      message: "hola",
      mode: "automatic" as const,
      kind: "SIMPLE_ANSWER" as const,
      file: null,
      root_id: null,
    };
    await useGatewayConsole.getState().refresh("w1", preview);
    await useGatewayConsole.getState().refresh("w1");
    const sent = { ...preview, workspace: "w1", mode: "manual", manual_model: "groq/llama", kind: "BLUEPRINT" };
    expect(bridge.calls.map((call) => call.args)).toEqual([
      { workspace: "w1", request: sent },
      { workspace: "w1", request: sent },
    ]);
  });

  it.each([
    ["no approved policy", { snapshot: { policy_state: "UNCONFIGURED" as const, policy: { workspace: "w1" } } }, "a.txt", "NATIVE_WORKSPACE_POLICY_REQUIRED"],
    ["a snapshot of another workspace", { workspace: "w2" }, "a.txt", "NATIVE_WORKSPACE_POLICY_REQUIRED"],
    ["an attachment without an authorised folder", { attach: true }, "a.txt", "ROOT_PERMISSION_REQUIRED"],
    ["an attachment without a file", { attach: true }, null, "ROOT_PERMISSION_REQUIRED"],
  ])("refuses a request with %s before calling the provider", async (_case, state, file, code) => {
    useGatewayConsole.setState({ workspace: "w1", snapshot: approved("w1"), ...state });
    await expect(generateGoverned("w1", "s1", "hola", file)).rejects.toThrow(code);
    expect(bridge.calls).toEqual([]);
  });

  it("streams only the active request's messages, then clears it and takes a fresh snapshot", async () => {
    useGatewayConsole.setState({ workspace: "w1", snapshot: approved("w1") });
    const texts: string[] = [];
    const running = generateGoverned("w1", "s1", "hola", null, (text) => texts.push(text));
    const call = bridge.calls[0];
    expect(call.cmd).toBe("gateway_generate");
    const id = (call.args.request as { request_id: string }).request_id;
    expect(call.args.request).toEqual({
      workspace: "w1",
      session: "s1",
      request_id: id,
      message: "hola",
      mode: "automatic",
      manual_model: null,
      kind: "SIMPLE_ANSWER",
      file: null,
      root_id: null,
    });
    bridge.channel!({ type: "route", request_id: id, decision: { provider: "groq", model: "llama" } });
    bridge.channel!({ type: "delta", request_id: "another", text: "ajeno" });
    bridge.channel!({ type: "delta", request_id: id, text: "Ho" });
    bridge.channel!({ type: "delta", request_id: id, text: "la" });
    expect(useGatewayConsole.getState()).toMatchObject({ stream: "Hola", decision: { provider: "groq", model: "llama" }, active: { workspace: "w1", request_id: id } });
    bridge.answer = () => approved("w1");
    bridge.held[0].resolve({ content: "Hola" });
    await expect(running).resolves.toEqual({ content: "Hola" });
    expect(texts).toEqual(["Ho", "Hola"]);
    expect(useGatewayConsole.getState()).toMatchObject({ stream: "", active: undefined });
    await vi.waitFor(() => expect(bridge.calls.map((c) => c.cmd)).toEqual(["gateway_generate", "gateway_snapshot"]));
  });
});
