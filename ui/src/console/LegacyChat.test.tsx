import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void };
const bridge = vi.hoisted(() => ({
  calls: [] as SeenCall[],
  answers: {} as Record<string, (args: Record<string, unknown>) => unknown>,
  held: [] as Pending[],
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  createChannel: () => ({ $channel: "ch" }),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    const answer = bridge.answers[cmd];
    if (!answer) return new Promise((resolve, reject) => bridge.held.push({ resolve, reject }));
    return Promise.resolve().then(() => answer(args));
  }),
}));

import { loadTexts } from "../texts";
import { useWorkspaceStore } from "../stores/workspace";
import { useConsolePage } from "./consolePage";
import { initialConsole, useGatewayConsole } from "./gatewayConsole";
import { LegacyChat } from "./LegacyChat";
import { MessageArea } from "./MessageArea";
import { useConsoleFollow } from "./useConsoleFollow";

function Console() {
  useConsoleFollow();
  return (
    <>
      <MessageArea />
      <LegacyChat />
    </>
  );
}

const snapshot = (connected: boolean) => ({
  policy_state: "NATIVE_APPROVED",
  policy: { workspace: "w1", version: 1, retain: true },
  eligibility: { selection_error: null },
  providers: [{ provider: "groq", name: "Groq", connection_status: connected ? "CONNECTED" : "NOT_CONNECTED" }],
  models: [],
});
const snapshotCalls = () => bridge.calls.filter((call) => call.cmd === "gateway_snapshot");
const composer = () => screen.getByRole("textbox", { name: "Mensaje" }) as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(composer(), { target: { value: text } });
const session = () => useWorkspaceStore.getState().sessions[0];

beforeAll(() => loadTexts());

describe("the older chat", () => {
  beforeEach(() => {
    bridge.calls = [];
    bridge.held = [];
    bridge.answers = { gateway_snapshot: () => snapshot(true) };
    useGatewayConsole.setState({ ...initialConsole, snapshot: undefined, preview: undefined, decision: undefined, active: undefined });
    useConsolePage.setState({ chatOpen: true, notice: "", error: "", busy: false, sending: false });
    useWorkspaceStore.setState({ workspaces: [{ id: "w1", name: "Uno" }], sessions: [], events: [], activeWorkspace: "w1", activeSession: "", view: "chat" });
  });
  afterEach(() => vi.useRealTimers());

  it("previews once, 250 ms after the last keystroke, with the text typed or the synthetic one", async () => {
    vi.useFakeTimers();
    render(<Console />);
    await act(async () => vi.advanceTimersByTimeAsync(300));
    expect(snapshotCalls().at(-1)?.args.request).toMatchObject({ message: "PUBLIC synthetic: 7+5", session: "eligibility-preview" });
    const before = snapshotCalls().length;
    for (const text of ["h", "ho", "hol", "hola", "hola!"]) {
      type(text);
      await act(async () => vi.advanceTimersByTimeAsync(100));
    }
    expect(snapshotCalls()).toHaveLength(before);
    await act(async () => vi.advanceTimersByTimeAsync(150));
    expect(snapshotCalls()).toHaveLength(before + 1);
    expect(snapshotCalls().at(-1)?.args).toMatchObject({ workspace: "w1", request: { message: "hola!", request_id: "eligibility-preview" } });
  });

  it("with no active workspace asks for no snapshot and cannot send", async () => {
    useWorkspaceStore.setState({ activeWorkspace: "" });
    render(<Console />);
    type("hola");
    expect((screen.getByRole("button", { name: "Enviar" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText("Conecta un proveedor de IA para comenzar.")).toBeNull();
    // Nothing can be reached from here: the line says so plainly.
    expect(screen.getByText(/No hay ningún otro proveedor configurado/).textContent).toContain("--activate-groq");
    await act(async () => undefined);
    expect(snapshotCalls()).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("without a connected provider, says that none is set up and how one is, and send raises it, keeping the text", async () => {
    bridge.answers.gateway_snapshot = () => snapshot(false);
    useConsolePage.setState({ providerMissing: false });
    render(<Console />);
    await vi.waitFor(() => expect(useGatewayConsole.getState().snapshot).toBeDefined());
    const line = await screen.findByText(/No hay ningún otro proveedor configurado/);
    expect(line.textContent).toContain("--activate-groq");
    expect(screen.queryByRole("button", { name: "Conectar inteligencia artificial" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    type("hola");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Enviar" })));
    expect(screen.getByRole("alert").textContent).toBe(line.textContent);
    expect(useWorkspaceStore.getState().view).toBe("chat");
    expect(composer().value).toBe("hola");
    expect(bridge.calls.some((call) => call.cmd === "gateway_generate")).toBe(false);
  });

  it("without an approved policy shows the policy card and keeps the text", async () => {
    bridge.answers.gateway_snapshot = () => ({ ...snapshot(true), policy_state: "UNCONFIGURED" });
    render(<Console />);
    await vi.waitFor(() => expect(useGatewayConsole.getState().snapshot).toBeDefined());
    type("hola");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Enviar" })));
    await screen.findByText("Privacidad y gasto permitido");
    expect(composer().value).toBe("hola");
    expect(bridge.calls.some((call) => call.cmd === "gateway_generate")).toBe(false);
  });

  it("a cancel keeps the question without an answer and drops the result that comes later", async () => {
    bridge.answers.gateway_cancel = () => null;
    render(<Console />);
    await vi.waitFor(() => expect(useGatewayConsole.getState().snapshot).toBeDefined());
    type("¿Cuánto es 7+5?");
    fireEvent.keyDown(composer(), { key: "Enter", ctrlKey: true });
    await vi.waitFor(() => expect(bridge.held).toHaveLength(1));
    const generate = bridge.calls.find((call) => call.cmd === "gateway_generate")!;
    const requestId = (generate.args.request as { request_id: string }).request_id;
    expect(session().messages).toMatchObject([{ role: "user", content: "¿Cuánto es 7+5?" }]);
    expect(composer().disabled).toBe(true);

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Cancelar" })));
    expect(bridge.calls.find((call) => call.cmd === "gateway_cancel")?.args).toEqual({ workspace: "w1", requestId });
    expect(screen.getByText("Cancelación solicitada; el proveedor puede continuar hasta timeout. No se confirma aborto remoto.")).toBeTruthy();
    await act(async () => bridge.held[0].resolve({ content: "12", decision: { provider: "groq", model: "llama" } }));
    await vi.waitFor(() => expect(useConsolePage.getState().busy).toBe(false));
    expect(session().messages).toHaveLength(1);
    const actions = useWorkspaceStore.getState().events.map((event) => `${event.action} ${event.status}`);
    expect(actions).toContain("provider.cancel CANCEL_REQUESTED");
    expect(actions).not.toContain("provider.response GENERATED_UNVERIFIED");
  });

  it("an answer lands in the session with its model and trace", async () => {
    bridge.answers.gateway_generate = () => ({
      content: "**12**",
      decision: { provider: "groq", model: "llama" },
      verification: "GENERATED_UNVERIFIED",
      trace_id: 7,
      duration_ms: 40,
      usage: { input_tokens: 3, output_tokens: 1 },
    });
    render(<Console />);
    await vi.waitFor(() => expect(useGatewayConsole.getState().snapshot).toBeDefined());
    type("7+5");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Enviar" })));
    await screen.findByRole("article", { name: "Respuesta generada; comprueba la información importante." });
    expect(session()).toMatchObject({ workspaceId: "w1", name: "Conversación", retain: true });
    expect(session().messages[1]).toMatchObject({ role: "assistant", content: "**12**", model: "groq/llama", traceId: 7 });
    expect(useWorkspaceStore.getState().events[0]).toMatchObject({
      action: "provider.response",
      status: "GENERATED_UNVERIFIED",
      provider: "groq",
      duration_ms: 40,
      input_tokens: 3,
    });
  });

  it("secret-like text is refused in the alert, whose action leads to the settings", async () => {
    render(<Console />);
    await vi.waitFor(() => expect(useGatewayConsole.getState().snapshot).toBeDefined());
    type("mi password = hunter2");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Enviar" })));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("El contenido parece incluir información sensible.");
    expect(alert.querySelector("pre")!.textContent).toBe("Error: SENSITIVE_CONTENT_BLOCKED");
    expect(useWorkspaceStore.getState().events[0]).toMatchObject({ action: "error", status: "FAILED", workspaceId: "w1" });
    fireEvent.click(screen.getByRole("button", { name: "Configuración" }));
    expect(useWorkspaceStore.getState().view).toBe("settings");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
