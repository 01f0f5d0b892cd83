import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Capability, OperationStatus } from "../contract/backend";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({
  calls: [] as SeenCall[],
  agent: {} as Record<string, unknown>,
  snapshot: {} as Record<string, unknown>,
  refuse: "" as string,
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  createChannel: () => ({ $channel: "run" }),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd === bridge.refuse) return Promise.reject(commandFailed("Operación no pendiente"));
    if (cmd === "agent_snapshot") return Promise.resolve(bridge.agent);
    if (cmd === "vertex_changes") return Promise.resolve(bridge.snapshot);
    if (cmd === "mission_create") return Promise.resolve({ id: "m-new" });
    if (cmd === "vertex_resume") return Promise.resolve({ role: "assistant", content: "hecho" });
    return Promise.resolve(null);
  }),
}));

import { resetChatPin, runStart, useChatStore, type ChatMessage } from "../stores/chat";
import { useWorkspaceStore } from "../stores/workspace";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import {
  analysisText,
  approvalAsk,
  approvalPlaces,
  approvalTarget,
  decideOperation,
  endedRunSettling,
  FLOW_NEEDS_CAPABILITY,
  FLOW_NEEDS_CHAT,
  FLOW_NEEDS_FOLDER,
  NATIVE_RUN_BUSY,
  newestOutput,
  receiptText,
  reportsToOpen,
  runFlow,
  runNativeProcedure,
  type AgentOperation,
} from "./agentControls";
import { audioMasterMarkdown, openResult } from "./openResult";
import { commandFailed } from "../testing/failures";

const commands = () => bridge.calls.map((call) => call.cmd);
const chatWith = (messages: Array<Record<string, unknown>>) => ({ conversations: [{ id: "c1", name: "Uno", messages }], selected: "c1", consent: true });

beforeEach(() => {
  bridge.calls = [];
  bridge.refuse = "";
  resetChatPin(undefined);
  useChatStore.setState({ data: chatWith([]), error: "", pending: false, stage: "" });
  useResourceTabs.setState({ tabs: [], selected: "", secondary: "", visible: false, expanded: false });
});

describe("decideOperation", () => {
  const write = (id: string, status: OperationStatus) => ({ id, status, proposal: { capability: "write_file", path: `${id}.txt` } });

  it("carries the work on only once nothing waits: the paused turn, else the plain missions waiting for it", async () => {
    const rows: Array<{ name: string; operations: unknown[]; missions: unknown[]; last: Record<string, unknown>; after: string[] }> = [
      {
        name: "one of two still waits",
        operations: [write("a", "COMPLETED"), write("b", "PENDING")],
        missions: [],
        last: { role: "assistant", verification: "PENDING_USER_APPROVAL" },
        after: [],
      },
      {
        name: "the turn paused for approval",
        operations: [write("a", "COMPLETED"), write("b", "COMPLETED")],
        missions: [{ id: "m1", status: "WAITING_APPROVAL", steps: [{ operation: "b" }] }],
        last: { role: "assistant", verification: "PENDING_USER_APPROVAL" },
        after: ["vertex_resume"],
      },
      {
        name: "missions",
        operations: [write("b", "COMPLETED")],
        missions: [
          { id: "m1", status: "WAITING_APPROVAL", steps: [{ operation: "x" }, { operation: "b" }] },
          { id: "m2", adaptive: true, status: "WAITING_APPROVAL", steps: [{ operation: "b" }] },
          { id: "m3", status: "RUNNING", steps: [{ operation: "b" }] },
          { id: "m4", status: "WAITING_APPROVAL", steps: [{ operation: "z" }] },
          { id: "m5", status: "WAITING_APPROVAL", steps: [{ operation: "b" }] },
        ],
        last: { role: "assistant", content: "listo" },
        after: ["mission_run m1", "mission_run m5"],
      },
    ];
    for (const row of rows) {
      bridge.calls = [];
      bridge.agent = { operations: row.operations, missions: row.missions };
      bridge.snapshot = chatWith([{ role: "user", content: "Escribe" }, row.last]);
      await (await decideOperation("c1", "b", "approve")).resume?.();
      expect(bridge.calls[0], row.name).toEqual({ cmd: "agent_decide", args: { id: "c1", operation: "b", decision: "approve" } });
      const after = bridge.calls
        .slice(1)
        .filter((call) => !["agent_snapshot", "vertex_changes", "agent_decide", "intake_snapshot", "intake_progress", "intake_references", "vertex_context"].includes(call.cmd))
        .map((call) => (call.cmd === "mission_run" ? `mission_run ${call.args.mission}` : call.cmd));
      expect(after, row.name).toEqual(row.after);
    }
  });

  it("sends nothing more when the decision is refused", async () => {
    bridge.refuse = "agent_decide";
    await expect(decideOperation("c1", "b", "deny")).rejects.toEqual(commandFailed("Operación no pendiente"));
    expect(commands()).toEqual(["agent_decide"]);
  });
});

describe("native runs", () => {
  it("refuses a second run while one holds the window", async () => {
    useChatStore.setState({ pending: true });
    await expect(runNativeProcedure("c1", async () => "x")).rejects.toThrow(NATIVE_RUN_BUSY);
    expect(commands()).toEqual([]);
  });

  it("refuses a flow without a chat, a folder or a capability on every node, before creating anything", async () => {
    const flow = { name: "Informe", nodes: [{ id: "n1", proposal: { capability: "report", path: "a.md" } }, { id: "n2" }] };
    useChatStore.setState({ data: { conversations: [], selected: undefined } });
    await expect(runFlow(flow)).rejects.toThrow(FLOW_NEEDS_CHAT);
    useChatStore.setState({ data: chatWith([]) });
    bridge.agent = { root: null };
    await expect(runFlow(flow)).rejects.toThrow(FLOW_NEEDS_FOLDER);
    bridge.agent = { root: "/home/ana/proyecto" };
    await expect(runFlow(flow)).rejects.toThrow(FLOW_NEEDS_CAPABILITY);
    await expect(runFlow({ name: "Vacío", nodes: [] })).rejects.toThrow(FLOW_NEEDS_CAPABILITY);
    expect(commands().filter((cmd) => cmd !== "agent_snapshot")).toEqual([]);
  });

  it("turns a flow into a mission, shows the chat and runs it while the window is held", async () => {
    bridge.agent = { root: "/home/ana/proyecto" };
    useWorkspaceStore.getState().update({ view: "flows" });
    const seen: Array<{ pending: boolean; stage: string }> = [];
    const stop = useChatStore.subscribe((state) => seen.push({ pending: state.pending, stage: state.stage }));
    await runFlow({
      name: "Informe semanal",
      controls: [{ step: "n2", retry: { max_attempts: 2 } }],
      nodes: [
        { id: "n1", proposal: { capability: "web_read", query: "https://www.ine.es/" } },
        { id: "n2", dependencies: ["n1"], proposal: { capability: "report", path: "informe.md" } },
      ],
    });
    stop();
    const create = bridge.calls.find((call) => call.cmd === "mission_create")!;
    expect(create.args).toEqual({
      id: "c1",
      objective: "Informe semanal",
      controls: [{ step: "n2", retry: { max_attempts: 2 } }],
      steps: [
        { id: "n1", dependencies: [], proposal: { capability: "web_read", query: "https://www.ine.es/" } },
        { id: "n2", dependencies: ["n1"], proposal: { capability: "report", path: "informe.md" } },
      ],
    });
    expect(bridge.calls.find((call) => call.cmd === "mission_run")!.args).toEqual({ id: "c1", mission: "m-new" });
    expect(useWorkspaceStore.getState().view).toBe("chat");
    expect(seen[0]).toEqual({ pending: true, stage: "Ejecutando el procedimiento y comprobando sus resultados…" });
    expect(useChatStore.getState().pending).toBe(false);
    expect(runStart("c1")?.started).toBeGreaterThan(0);
  });
});

describe("what the cards show", () => {
  it("says what an approval asks and for which target", () => {
    const rows: Array<[AgentOperation["proposal"], string, string | undefined]> = [
      [{ capability: "isolated_command", query: "python_pytest", path: "tests" }, "Ejecutar las pruebas de Python con pytest en Linux aislado.", "tests"],
      [{ capability: "isolated_command", query: "rust_build" }, "Ejecutar el perfil aislado solicitado.", "rust_build"],
      [{ capability: "web_read", query: "https://www.ine.es/", path: "x" }, "Abrir y leer esta página web.", "https://www.ine.es/"],
      [{ capability: "report", path: "informe.md" }, "Guardar el informe en la carpeta autorizada.", "informe.md"],
      [{ capability: "write_file", path: "notas.txt" }, "Guardar los cambios en el archivo indicado.", "notas.txt"],
      [{ capability: "export_docx" }, "Generar el resultado solicitado.", undefined],
    ];
    for (const [proposal, ask, target] of rows) {
      const operation = { id: "o", proposal };
      expect(approvalAsk(operation)).toBe(ask);
      expect(approvalTarget(operation)).toBe(target);
    }
  });

  // Each row: the places held, the operations waiting now, the places drawn (gaps in lower case).
  it.each([
    ["the first cards", "", "A B", "A B"],
    ["the first of two decided", "A B", "B", "a B"],
    ["the last of two decided", "A B", "A", "A b"],
    ["a new card after a gap", "a B", "B C", "a B C"],
    ["a refused decision: the card again", "a B", "A B", "A B"],
    ["the last card decided: nothing left", "a B", "", ""],
    ["the last card of a turn later turns follow: its place kept", "a B", "", "a b", true],
  ])("keeps each decided card's place while others wait: %s", (_name, held, waiting, drawn, followed = false) => {
    const places = (text: string) => (text ? text.split(" ").map((id) => ({ id: id.toUpperCase(), waiting: id === id.toUpperCase() })) : []);
    const ids = waiting ? waiting.split(" ") : [];
    expect(approvalPlaces(places(held), ids, followed)).toEqual(places(drawn));
  });

  it("cuts a receipt longer than 64,000 characters and says so", () => {
    const long = receiptText({ text: "x".repeat(70000) });
    expect(long).toHaveLength(64000 + 1 + "Vista limitada; el registro completo se conserva localmente.".length);
    expect(long.endsWith("\nVista limitada; el registro completo se conserva localmente.")).toBe(true);
    expect(receiptText({ ok: true })).toBe('{\n  "ok": true\n}');
  });

  it("writes a local analysis as its figures, its limits and the text", () => {
    expect(
      analysisText({
        name: "voz.wav",
        analysis: { bytes_scanned: 4096, lines_observed: null, measurements: { integrated_lufs: -16.2, scene_events_observed: 0 }, text_excerpt: "hola" },
      }),
    ).toBe(
      [
        "Análisis local del archivo seleccionado.",
        "El archivo original no se transfirió.",
        "",
        "Bytes examinados: 4096",
        "Sonoridad integrada (LUFS): -16.2",
        "Cambios de escena observados: 0",
        "",
        "La extracción y las mediciones no equivalen a un análisis semántico completo.",
        "",
        "hola",
      ].join("\n"),
    );
  });
});

describe("results that open by themselves", () => {
  const output = (id: string, path: string, requested: number, capability: Capability = "write_file", status: OperationStatus = "COMPLETED") => ({
    id,
    status,
    requested,
    proposal: { capability, path },
  });

  it("opens the run's report when there is one, else its last output, never one from before the run", () => {
    const opened = new Set<string>();
    const before = output("o0", "antes.md", 5);
    expect(newestOutput([before], opened, "c1", 100)).toBeUndefined();
    const run = [before, output("o1", "notas.txt", 120), output("o2", "informe-final.md", 130), output("o3", "datos.csv", 140)];
    expect(newestOutput(run, opened, "c1", 100)?.id).toBe("o2");
    // Nothing new: nothing opens again.
    expect(newestOutput(run, opened, "c1", 100)).toBeUndefined();
    const fresh = new Set<string>();
    const onlyData = [output("o4", "datos.csv", 300), output("o5", "borrador.md", 301, "report", "FAILED"), output("o6", "run.log", 302)];
    expect(newestOutput(onlyData, fresh, "c1", 200)?.id).toBe("o4");
    expect(newestOutput([output("o7", "informe.md", 10)], new Set(), "c1", 0)).toBeUndefined();
  });

  // The run started at 100, its request at message 2.
  const report: ChatMessage = { role: "assistant", content: "Informe", generated_artifact: { sha256: "a1" } };
  const ask: ChatMessage = { role: "user", content: "Hola" };
  it.each<[string, AgentOperation[], ChatMessage[], boolean]>([
    ["an output of the run not opened yet", [output("o1", "nota.md", 120)], [], true],
    ["only an output from before the run", [output("o0", "nota.md", 50)], [], false],
    ["a run output that is no file to show", [output("o1", "run.log", 120), output("o2", "nota.md", 130, "write_file", "FAILED")], [], false],
    ["a report of an answer of the run not opened yet", [], [ask, report, report], true],
    ["only a report of an answer from before the run", [], [report, ask], false],
  ])("counts the view as settling with %s", (_case, operations, messages, settling) => {
    const start = { started: 100, requestStart: 2 };
    expect(endedRunSettling(operations, messages, new Set(), "c1", start)).toBe(settling);
    // Once what was to open has been opened, the view no longer waits for it.
    const opened = new Set<string>();
    newestOutput(operations, opened, "c1", start.started);
    reportsToOpen(messages, "c1", start.requestStart, opened);
    expect(endedRunSettling(operations, messages, opened, "c1", start)).toBe(false);
    // Another chat's set of opened outputs does not count for this one.
    expect(endedRunSettling(operations, messages, opened, "c2", start)).toBe(settling);
  });

  it("shows a mastered audio file as Markdown without asking the back-end", async () => {
    const master: AgentOperation = {
      id: "am",
      status: "COMPLETED",
      proposal: { capability: "audio_master", path: "voz-master.wav", query: "voz.wav" },
      result: {
        target: { integrated_lufs: -16, true_peak_ceiling_dbtp: -1 },
        verification: { status: "TARGET_MET_MEASURED" },
        before: { integrated_lufs: -23.44, true_peak_dbfs: -3.1 },
        after: { integrated_lufs: -16.04, true_peak_dbfs: -1.2, loudness_range_lu: 5 },
        bytes: 1024,
        sha256: "ab12",
      },
    };
    expect(audioMasterMarkdown(master)).toBe(
      [
        "# voz-master.wav",
        "",
        "- **Origen**: voz.wav (sin cambios)",
        "- **Objetivo**: -16.0 LUFS · -1.0 dBTP",
        "- **Verificación**: objetivo alcanzado y medido",
        "",
        "| Medida | Antes | Después |",
        "|---|---|---|",
        "| LUFS | -23.4 | -16.0 |",
        "| dBTP | -3.1 | -1.2 |",
        "| LRA | — | 5.0 |",
        "",
        "1024 bytes · SHA-256 `ab12`",
      ].join("\n"),
    );
    await openResult("c1", { operation: "am" }, [master], "/w");
    expect(commands()).toEqual([]);
    const tab = useResourceTabs.getState().tabs[0];
    expect(tab).toMatchObject({ title: "voz-master.wav", loading: false, preview: { kind: "markdown", sha256: "ab12" } });
  });
});
