import { act, fireEvent, render, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { changeArgs } from "../testing/storeReads";
import type { SeenCall } from "../testing/fakeInvoke";
import { stackLayout } from "../testing/stackedLayout";

type Answer = (args: Record<string, unknown>) => Promise<unknown>;
const bridge = vi.hoisted(() => ({
  calls: [] as SeenCall[],
  answers: {} as Record<string, Answer>,
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  createChannel: () => ({ $channel: "run" }),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    const answer = bridge.answers[cmd];
    if (answer) return answer(args);
    if (cmd === "vertex_running" || cmd === "intake_snapshot" || cmd === "intake_references") return Promise.resolve([]);
    if (cmd === "intake_progress") return Promise.resolve({ status: "IDLE" });
    return Promise.resolve(null);
  }),
}));

import { resetChatPin, runStart, setRunStart, useChatMemory, useChatStore, useRunRegistry } from "../stores/chat";
import { CHAT_DATA_POLL_MS, resetChatData } from "../stores/chatData";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { ChatView } from "./ChatView";
import { connectionText } from "./ConnectionCard";
import { loadTexts } from "../texts";
import { useLocaleStore } from "../stores/locale";
import { POSITION_MARKS_PER_FRAME } from "./PositionBar";
import { commandFailed } from "../testing/failures";
import { ExportNotice } from "../navigation/ExportNotice";

const draw = (text: string) => <p className="md">{text}</p>;
const write = (id: string, path: string, status = "PENDING", extra: Record<string, unknown> = {}) => ({
  id,
  status,
  root: "/home/ana/proyecto",
  requested: 1000,
  diff: `+${path}`,
  proposal: { capability: "write_file", path },
  ...extra,
});

let snapshot: Record<string, unknown>;
let agent: Record<string, unknown>;
const calls = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd).map((call) => changeArgs(call.args));

async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

beforeEach(() => {
  bridge.calls = [];
  vi.useFakeTimers();
  resetChatPin(undefined);
  useChatMemory.setState({ runStarts: {} });
  useRunRegistry.setState({ runs: {}, elsewhere: [] });
  resetChatData(undefined);
  useChatStore.setState({ data: undefined, error: "", pending: false, stage: "" });
  useResourceTabs.setState({ tabs: [], selected: "", secondary: "", visible: false, expanded: false });
  snapshot = {
    conversations: [
      { id: "c1", name: "Notas", messages: [{ role: "user", content: "Escribe dos notas" }, { role: "assistant", content: "Espero tu permiso.", verification: "PENDING_USER_APPROVAL" }] },
    ],
    selected: "c1",
    consent: true,
  };
  agent = { root: "/home/ana/proyecto", mode: "Ask", operations: [write("o1", "a.txt"), write("o2", "b.md")], events: [{ event_id: 1 }], missions: [] };
  bridge.answers = {
    vertex_changes: async () => snapshot,
    vertex_manage: async () => snapshot,
    agent_snapshot: async () => agent,
  };
});
afterEach(() => vi.useRealTimers());

describe("ChatView's agent controls", () => {
  it("shows one card per waiting write; the first decision resumes nothing, the last resumes the turn and its report opens", async () => {
    setRunStart("c1", { started: 500, requestStart: 0 });
    bridge.answers.agent_preview = async (args) => ({ title: String(args.path), kind: "text", text: "" });
    bridge.answers.agent_decide = async (args) => {
      const operations = (agent.operations as Array<Record<string, unknown>>).map((op) => (op.id === args.operation ? { ...op, status: "COMPLETED" } : op));
      agent = { ...agent, operations, events: [{ event_id: (agent.events as Array<{ event_id: number }>)[0].event_id + 1 }] };
      return null;
    };
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    const cards = () => [...view.container.querySelectorAll(".approval-card")];
    expect(cards()).toHaveLength(2);
    expect(cards()[0].textContent).toContain("Guardar los cambios en el archivo indicado.");
    expect(cards()[0].textContent).toContain("a.txt");
    expect(cards()[0].textContent).toContain("Carpeta de trabajo: /home/ana/proyecto");
    expect(cards()[0].querySelector("details pre")!.textContent).toBe("+a.txt");
    // The turn's answer above the cards is shown whole at once: typed out, its lines would push the
    // cards down under a pointer going to them.
    expect(view.container.querySelector(".message.assistant .message-body")!.textContent).toBe("Espero tu permiso.");

    await act(async () => fireEvent.click(cards()[0].querySelector("button")!));
    await settle();
    expect(calls("agent_decide")).toEqual([{ id: "c1", operation: "o1", decision: "approve" }]);
    expect(calls("vertex_resume")).toEqual([]);
    expect(cards()).toHaveLength(1);
    // The run goes on while its other card waits: the file just written does not open by itself.
    expect(calls("agent_preview")).toEqual([]);

    await act(async () => fireEvent.click(view.getByText("Permitir")));
    await settle();
    expect(calls("vertex_resume")).toEqual([{ id: "c1", onEvent: { $channel: "run" }, record: false }]);
    expect(cards()).toHaveLength(0);
    // The run's newest output opens once it has ended: the resumed turn is the same run as the one
    // that proposed both writes.
    expect(calls("agent_preview").map((args) => args.path)).toEqual(["b.md"]);
    expect(runStart("c1")?.started).toBe(500);
  });

  it("keeps the card when the decision is refused and shows the refusal", async () => {
    bridge.answers.agent_decide = async () => Promise.reject(commandFailed("Operación no pendiente"));
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    await act(async () => fireEvent.click(view.getAllByText("Rechazar")[0]));
    await settle();
    expect(view.getByRole("alert").textContent).toBe("Operación no pendiente");
    expect(view.container.querySelectorAll(".approval-card")).toHaveLength(2);
    expect(calls("vertex_resume")).toEqual([]);
  });

  it("offers Stop while cards wait: the stop withdraws them, and a press left on a card is refused in the person's language", async () => {
    loadTexts();
    act(() => useLocaleStore.getState().setLocale("en"));
    try {
      const message = { role: "assistant", content: "Espero tu permiso.", verification: "PENDING_USER_APPROVAL", operations: [{ id: "o1" }, { id: "o2" }] };
      snapshot = { ...snapshot, conversations: [{ id: "c1", name: "Notas", messages: [{ role: "user", content: "Escribe dos notas" }, message] }] };
      bridge.answers.agent_stop = async () => {
        agent = { ...agent, operations: [write("o1", "a.txt", "REVOKED"), write("o2", "b.md", "REVOKED")], events: [{ event_id: 2 }] };
        return null;
      };
      bridge.answers.agent_decide = async () => Promise.reject(commandFailed("Esta autorización ya no está pendiente; no se repetirá"));
      const view = render(<ChatView renderMarkdown={draw} />);
      await settle();
      const submits = () => [...view.container.querySelectorAll(".composer .composer-submit")].map((button) => [button.className, button.textContent]);
      expect(submits()).toEqual([
        ["composer-submit composer-stop", "Stop"],
        ["primary composer-submit send", "Send ↑"],
      ]);
      expect(view.container.querySelector(".step-summary")!.textContent).toBe("2 actions await approval");

      // A press on a card still drawn after the stop has withdrawn it: the back-end refuses it.
      await act(async () => {
        fireEvent.click(view.getByText("Stop"));
        fireEvent.click(view.getAllByText("Allow")[0]);
      });
      await settle();
      for (const cmd of ["vertex_cancel", "agent_stop", "intake_cancel"]) expect(calls(cmd)).toEqual([{ id: "c1" }]);
      expect(calls("agent_decide")).toEqual([{ id: "c1", operation: "o1", decision: "approve" }]);
      expect(calls("vertex_resume")).toEqual([]);
      expect(view.getByRole("alert").textContent).toBe("This authorization is no longer waiting; it will not be repeated");
      // The withdrawn cards go without waiting for the poll, told as actions not carried out.
      expect(view.container.querySelectorAll(".approval-card")).toHaveLength(0);
      expect(view.container.querySelector(".step-summary")!.textContent).toBe("2 actions were not carried out");
      expect(submits()).toEqual([["primary composer-submit send", "Send ↑"]]);
      expect(document.activeElement).toBe(view.container.querySelector(".composer textarea"));
    } finally {
      act(() => useLocaleStore.getState().setLocale("es"));
    }
  });

  it("resumes the turn of the card's chat when another chat is shown by the time the decision is recorded, and shows nothing of it there", async () => {
    const other = { id: "c2", name: "Otra", messages: [{ role: "user", content: "¿Dos más dos?" }, { role: "assistant", content: "Cuatro." }] };
    snapshot = { ...snapshot, conversations: [...(snapshot.conversations as unknown[]), other] };
    agent = { ...agent, operations: [write("o1", "a.txt")] };
    bridge.answers.agent_snapshot = async (args) => (args.id === "c1" ? agent : { root: null, mode: "Ask", operations: [], events: [], missions: [] });
    let recorded = () => {};
    bridge.answers.agent_decide = () =>
      new Promise((resolve) => {
        recorded = () => {
          agent = { ...agent, operations: [write("o1", "a.txt", "COMPLETED")], events: [{ event_id: 2 }] };
          resolve(null);
        };
      });
    let resumed = () => {};
    bridge.answers.vertex_resume = () => new Promise((resolve) => (resumed = () => resolve(null)));
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    await act(async () => fireEvent.click(view.getByText("Permitir")));
    await settle();
    expect(calls("agent_decide")).toEqual([{ id: "c1", operation: "o1", decision: "approve" }]);

    snapshot = { ...snapshot, selected: "c2" };
    await act(async () => useChatStore.getState().manage("select", "c2", ""));
    await settle();
    const shown = () => ({
      messages: [...view.container.querySelectorAll(".messages article.message")].map((node) => node.textContent),
      running: !!view.container.querySelector(".pending-turn"),
      busy: view.container.querySelector(".chat-column")!.getAttribute("aria-busy"),
      submits: [...view.container.querySelectorAll(".composer .composer-submit")].map((button) => button.textContent),
    });
    const quiet = { messages: [expect.stringContaining("¿Dos más dos?"), expect.stringContaining("Cuatro.")], running: false, busy: "false", submits: ["Enviar ↑"] };
    expect(shown()).toEqual(quiet);

    await act(async () => recorded());
    await settle();
    expect(calls("vertex_resume")).toEqual([{ id: "c1", onEvent: { $channel: "run" }, record: false }]);
    expect(useRunRegistry.getState().runs.c1).toBeDefined();
    expect(shown()).toEqual(quiet);
    await act(async () => resumed());
    await settle();
    expect(useRunRegistry.getState().runs).toEqual({});
    expect(shown()).toEqual(quiet);
    expect(useChatStore.getState().error).toBe("");
  });

  it("dims Send while a procedure runs in the chat, beside its Stop, and a press sends nothing; then Send sends", async () => {
    agent = { ...agent, operations: [] };
    snapshot = { ...snapshot, conversations: [{ id: "c1", name: "Notas", messages: [{ role: "user", content: "x" }, { role: "assistant", content: "Hecho." }] }] };
    useChatStore.setState({ pending: true });
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    fireEvent.change(view.container.querySelector(".composer textarea")!, { target: { value: "¿Sigues ahí?" } });
    const submits = () => [...view.container.querySelectorAll<HTMLButtonElement>(".composer .composer-submit")].map((button) => [button.textContent, button.disabled]);
    expect(submits()).toEqual([
      ["Detener", false],
      ["Enviar ↑", true],
    ]);
    await act(async () => {
      fireEvent.click(view.getByText("Enviar ↑"));
      fireEvent.keyDown(view.container.querySelector(".composer textarea")!, { key: "Enter" });
    });
    await settle();
    expect(calls("vertex_send")).toEqual([]);
    expect(view.container.querySelector<HTMLTextAreaElement>(".composer textarea")!.value).toBe("¿Sigues ahí?");

    await act(async () => useChatStore.setState({ pending: false }));
    expect(submits()).toEqual([["Enviar ↑", false]]);
    await act(async () => fireEvent.click(view.getByText("Enviar ↑")));
    await settle();
    expect(calls("vertex_send").map((args) => [args.id, args.message])).toEqual([["c1", "¿Sigues ahí?"]]);
  });

  it("changes to a wider mode only after the scope is confirmed; asking again applies at once", async () => {
    bridge.answers.agent_mode = async (args) => (agent = { ...agent, mode: args.mode });
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    const select = () => view.container.querySelector<HTMLSelectElement>(".permission-select select")!;
    fireEvent.change(select(), { target: { value: "Automatic" } });
    expect(calls("agent_mode")).toEqual([]);
    const card = view.container.querySelector(".mode-grant")!;
    expect(card.querySelector("h3")!.textContent).toBe("Activar Automático");
    expect(card.textContent).toContain("Carpeta: /home/ana/proyecto");
    fireEvent.click(view.getByText("Cancelar"));
    expect(view.container.querySelector(".mode-grant")).toBeNull();
    fireEvent.change(select(), { target: { value: "FullControl" } });
    await act(async () => fireEvent.click(view.getByText("Confirmar alcance")));
    await settle();
    expect(calls("agent_mode")).toEqual([{ id: "c1", mode: "FullControl", confirmed: true }]);
    expect(select().value).toBe("FullControl");
    fireEvent.change(select(), { target: { value: "Ask" } });
    await settle();
    expect(calls("agent_mode").at(-1)).toEqual({ id: "c1", mode: "Ask", confirmed: true });
    expect(view.container.querySelector(".mode-grant")).toBeNull();
  });

  it("opens the run's report by itself once the run has ended, and not what existed before", async () => {
    agent = {
      ...agent,
      operations: [
        write("old", "viejo-informe.md", "COMPLETED", { requested: 10 }),
        write("n1", "notas.txt", "COMPLETED", { requested: 2000 }),
        write("n2", "informe-final.md", "COMPLETED", { requested: 2001 }),
      ],
    };
    setRunStart("c1", { started: 1500, requestStart: 2 });
    bridge.answers.agent_preview = async (args) => ({ title: String(args.path), kind: "markdown", text: "# Informe" });
    render(<ChatView renderMarkdown={draw} />);
    await settle();
    await settle();
    expect(calls("agent_preview")).toEqual([{ id: "c1", operation: "n2", path: "informe-final.md" }]);
    expect(useResourceTabs.getState().tabs.map((tab) => tab.title)).toEqual(["informe-final.md"]);
  });

  it("accepts the cloud connection from its card, then shows the chat connected", async () => {
    snapshot = { ...snapshot, consent: false };
    // A message sent before was refused for want of the connection: the refusal goes with the want.
    useChatStore.setState({ error: "Acepta primero la conexión con Google Cloud." });
    bridge.answers.vertex_connect = async () => {
      snapshot = { ...snapshot, consent: true };
      return null;
    };
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    expect(view.container.querySelector(".connection-card h3")!.textContent).toBe("Google Cloud · Vertex AI");
    expect((view.getByLabelText("Guardar historial local automáticamente") as HTMLInputElement).checked).toBe(true);
    await act(async () => fireEvent.click(view.getByText("Aceptar y conectar Google Cloud")));
    await settle();
    expect(calls("vertex_connect")).toEqual([{}]);
    // The card stays to say so, until the first message is sent.
    const card = view.container.querySelector(".connection-card")!;
    expect(within(card as HTMLElement).getByRole("status").textContent).toBe("La conexión está lista. Ya puedes escribir tu mensaje.");
    expect(card.textContent).toContain("Conexión aceptada. Enviar autoriza cada consulta de texto.");
    expect(card.textContent).not.toContain("gcloud");
    expect(useChatStore.getState().error).toBe("");
    expect(view.container.querySelector(".chat-column > .alert")).toBeNull();
    fireEvent.change(view.container.querySelector(".composer textarea")!, { target: { value: "Hola" } });
    await act(async () => fireEvent.submit(view.container.querySelector(".composer")!));
    await settle();
    expect(view.container.querySelector(".connection-card")).toBeNull();
  });

  it("keeps, once connected, an error that asked for something else, in the interface's language", async () => {
    snapshot = { ...snapshot, consent: false };
    bridge.answers.vertex_connect = async () => {
      snapshot = { ...snapshot, consent: true };
      return null;
    };
    loadTexts();
    useChatStore.setState({ error: "ROOT_UNAVAILABLE" });
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    await act(async () => fireEvent.click(view.getByText("Aceptar y conectar Google Cloud")));
    await settle();
    expect(useChatStore.getState().error).toBe("ROOT_UNAVAILABLE");
    expect(view.container.querySelector(".chat-column > .alert")!.textContent).toBe("La carpeta no está disponible: puede que se haya movido o eliminado.");
  });

  it("says in the card how to sign in, and why connecting failed", async () => {
    snapshot = { ...snapshot, consent: false, principal: "ana@example.com", project: "proyecto-ana" };
    bridge.answers.vertex_connect = async () => {
      throw commandFailed("Inicia sesión una vez con gcloud auth application-default login");
    };
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    const card = view.container.querySelector(".connection-card") as HTMLElement;
    expect(card.querySelector(".connection-sign-in")!.textContent).toBe(
      "Antes de conectar, inicia sesión una vez con la cuenta ana@example.com (proyecto proyecto-ana) en una terminal: gcloud auth application-default login",
    );
    expect(card.querySelector(".connection-where li")!.textContent).toContain("elige ana@example.com en el navegador");
    // Before any attempt nothing is said of other providers.
    expect(card.querySelector(".other-provider")).toBeNull();
    await act(async () => fireEvent.click(view.getByText("Aceptar y conectar Google Cloud")));
    await settle();
    expect(within(card).getByRole("alert").textContent).toBe("Inicia sesión una vez con gcloud auth application-default login");
    // The reason names the sign-in step itself: the hint does not say it again, the account and project stay named.
    expect(card.querySelector(".connection-sign-in")).toBeNull();
    expect(card.querySelector(".connection-identity")!.textContent).toBe(
      "Esta versión de KAVRO usa la cuenta ana@example.com y el proyecto proyecto-ana de Google Cloud.",
    );
    expect(card.textContent!.split("gcloud auth application-default login")).toHaveLength(2);
    expect(card.querySelector(".connection-ready")).toBeNull();
    // The cloud cannot be reached: the card says plainly that no other provider is set up, and how one is.
    expect(card.querySelector(".other-provider")!.textContent).toContain("No hay ningún otro proveedor configurado");
    expect(card.querySelector(".other-provider code")!.textContent).toBe("--activate-groq");
  });

  it.each([
    [
      "en",
      "Before connecting, sign in once with the account ana@example.com (project proyecto-ana) in a terminal: gcloud auth application-default login",
      "You signed in to Google as otra@example.com, but this build of KAVRO uses ana@example.com. No history is sent to another account.",
    ],
    [
      "pt-BR",
      "Antes de conectar, faça login uma vez com a conta ana@example.com (projeto proyecto-ana) em um terminal: gcloud auth application-default login",
      "Você entrou no Google como otra@example.com, mas esta versão do KAVRO usa ana@example.com. Nenhum histórico é enviado a outra conta.",
    ],
  ] as const)("names the build's account and a sign-in for another one in the person's language (%s)", async (locale, identity, refusal) => {
    snapshot = { ...snapshot, consent: false, principal: "ana@example.com", project: "proyecto-ana" };
    bridge.answers.vertex_connect = async () => {
      throw commandFailed(
        "La identidad ADC cambió. No se enviará historial de otra identidad. Iniciaste sesión con otra@example.com; esta versión de KAVRO usa ana@example.com.",
      );
    };
    loadTexts();
    act(() => useLocaleStore.getState().setLocale(locale));
    try {
      const view = render(<ChatView renderMarkdown={draw} />);
      await settle();
      const card = view.container.querySelector(".connection-card") as HTMLElement;
      expect(card.querySelector(".connection-identity")!.textContent).toBe(identity);
      await act(async () => fireEvent.click(within(card).getByRole("button", { name: connectionText("r6_6") })));
      await settle();
      expect(within(card).getByRole("alert").textContent).toBe(refusal);
      // The steps to sign in with the right account stay in view.
      expect(card.querySelector(".connection-sign-in code")!.textContent).toBe("gcloud auth application-default login");
    } finally {
      act(() => useLocaleStore.getState().setLocale("es"));
    }
  });

  it("says where the chat's own export and the history's export wrote their file", async () => {
    snapshot = { ...snapshot, consent: false };
    bridge.answers.vertex_export = async (args) =>
      args.reveal ? { bytes: 10, conversations: 3, path: args.reveal, sha256: "x", status: "EXPORTED" }
        : { bytes: 10, conversations: args.all ? 3 : 1, path: args.all ? "/home/ana/historial.json" : "/home/ana/notas.json", sha256: "x", status: "EXPORTED" };
    const view = render(
      <>
        <ChatView renderMarkdown={draw} />
        <ExportNotice onError={() => {}} />
      </>,
    );
    await settle();
    const notice = () => view.container.querySelector(".export-notice code")?.textContent;
    await act(async () => fireEvent.click(view.getByRole("button", { name: "Opciones de la conversación" })));
    await act(async () => fireEvent.click(view.getByRole("menuitem", { name: "Exportar conversación" })));
    await settle();
    expect(calls("vertex_export")).toEqual([{ id: "c1", all: false }]);
    expect(notice()).toBe("/home/ana/notas.json");
    await act(async () => fireEvent.click(view.getByRole("button", { name: "Exportar historial" })));
    await settle();
    // The whole history: how many chats and where, and its folder opened.
    expect(calls("vertex_export")).toEqual([{ id: "c1", all: false }, { id: "", all: true }, { id: "", all: false, reveal: "/home/ana/historial.json" }]);
    expect(notice()).toBe("/home/ana/historial.json");
    expect(view.container.querySelector(".export-notice span")!.textContent).toBe("3 chats exportados en:");
  });

  it("undoes a completed write and shows its receipt under the earlier operations", async () => {
    agent = { ...agent, operations: [write("w1", "notas.md", "COMPLETED", { checkpoint: "cp1", result: { bytes: 12 }, duration_ms: 1500 })] };
    snapshot = { ...snapshot, conversations: [{ id: "c1", name: "Notas", messages: [{ role: "user", content: "x" }, { role: "assistant", content: "Hecho." }] }] };
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    const section = view.container.querySelector(".standalone-process")!;
    expect(section.querySelector("summary")!.textContent).toBe("Operaciones de esta conversación");
    expect(section.querySelector(".operation-receipt pre")!.textContent).toBe('{\n  "bytes": 12\n}');
    expect(section.querySelector(".operation-trace small")!.textContent).toBe("Completado · 1.5 s");
    await act(async () => fireEvent.click(view.getByText("Deshacer")));
    await settle();
    expect(calls("agent_undo")).toEqual([{ id: "c1", operation: "w1" }]);
  });
});

describe("ChatView's approval cards in a list whose content fits its view", () => {
  afterEach(() => vi.restoreAllMocks());

  // A 600 px view: the question, the answer, the chat's earlier operations and each card, one below
  // another; two cards waiting leave 120 px free under them.
  const tall = (node: HTMLElement) =>
    node.matches(".approval-card, .approval-decided") ? 150 : node.matches(".standalone-process") ? 50 : node.matches(".message.user") ? 60 : node.matches(".message.assistant") ? 120 : 0;

  it("keeps the card still waiting where it stood as the work log above it grows", async () => {
    stackLayout(tall, 600);
    bridge.answers.agent_decide = async (args) => {
      const operations = (agent.operations as Array<Record<string, unknown>>).map((op) => (op.id === args.operation ? { ...op, status: "COMPLETED" } : op));
      agent = { ...agent, operations, events: [{ event_id: 2 }] };
      return null;
    };
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    const second = () => view.container.querySelector('[data-operation="o2"]')!;
    const top = () => second().getBoundingClientRect().top;
    expect(top()).toBe(330);

    // The first write allowed: done, it shows among the chat's operations, above the cards.
    await act(async () => fireEvent.click(second().previousElementSibling!.querySelector("button")!));
    await settle();
    expect(view.container.querySelector(".standalone-process")).not.toBeNull();
    expect(second().className).toBe("approval-card");
    expect(top()).toBe(330);
  });
});

describe("ChatView's attachments", () => {
  it("shows every file a message carried with one size form, and a file's chip opens it as an attachment of the chat", async () => {
    const pdf = { id: "att-2", name: "acta.pdf", mime: "application/pdf", bytes: 2_600 };
    snapshot = {
      ...snapshot,
      conversations: [
        {
          id: "c1",
          name: "Notas",
          messages: [
            { role: "user", content: "Mira esto", attachments: [{ id: "att-1", name: "foto.png", mime: "image/png", bytes: 90 }, pdf] },
            { role: "assistant", content: "Visto." },
          ],
        },
      ],
    };
    bridge.answers.intake_snapshot = async () => [{ ...pdf, id: "att-3", name: "borrador.pdf" }];
    bridge.answers.intake_references = async () => [{ ...pdf, status: "LOCAL_REFERENCE_READY" }];
    bridge.answers.intake_image_preview = async () => ({ id: "att-1", preview: "data:image/png;base64,AAAA" });
    bridge.answers.intake_analyze_reference = async () => ({ name: "acta.pdf", source_sha256: "ab", analysis: { text: "Acta" } });
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();

    const sent = view.container.querySelector(".message.user")!;
    expect(sent.querySelectorAll(".image-thumbnail")).toHaveLength(1);
    const chip = sent.querySelector<HTMLButtonElement>(".sent-attachment")!;
    expect(chip.textContent).toBe("acta.pdf 2,6 KB");
    // The composer and the rail give the same file the same size.
    expect(view.container.querySelector(".attachment-chip small")!.textContent).toBe("2,6 KB");
    expect(view.container.querySelector(".attachment-library-item small")!.textContent).toBe("2,6 KB · Seleccionado para este chat");

    await act(async () => fireEvent.click(chip));
    await settle();
    expect(calls("intake_analyze_reference")).toEqual([{ id: "c1", attachment: "att-2", profile: "auto", confirmed: true }]);
    expect(useResourceTabs.getState().tabs.map((tab) => tab.title)).toEqual(["acta.pdf"]);
  });
});

describe("ChatView's long conversations", () => {
  /** Observes without ever reporting: nothing comes near on its own in this page. */
  class QuietObserver {
    observe() {}
    unobserve() {}
    disconnect() {}
  }
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("opens with its latest messages in the page, and the position bar brings an early one in and goes to it", async () => {
    vi.stubGlobal("IntersectionObserver", QuietObserver);
    // Everything in the list 100 px tall, the block of earlier messages included.
    stackLayout(() => 100);
    const messages = Array.from({ length: 400 }, (_, index) => ({ role: index % 2 ? "assistant" : "user", content: `mensaje ${index}` }));
    snapshot = { ...snapshot, conversations: [{ id: "c1", name: "Largo", messages }] };
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    expect(view.container.querySelector("#message-399 .md")!.textContent).toBe("mensaje 399");
    expect(view.container.querySelector("#message-3")).toBeNull();
    // The position bar's marks come a few hundred a frame.
    expect(view.container.querySelectorAll(".position-bar button")).toHaveLength(POSITION_MARKS_PER_FRAME);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(view.container.querySelectorAll(".position-bar button")).toHaveLength(400);

    await act(async () => fireEvent.click(view.getByLabelText("Ir al mensaje 4")));
    const message = view.container.querySelector("#message-3")!;
    expect(message.textContent).toContain("mensaje 3");
    // A glide of some frames, ending with the message at the top of the list.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(message.getBoundingClientRect().top).toBe(0);
    expect(view.container.querySelector(".messages")!.scrollTop).toBeGreaterThan(0);
  });
});

describe("ChatView's authorised folder", () => {
  const heading = (view: ReturnType<typeof render>) => view.getByLabelText("Carpeta de trabajo").getAttribute("title");
  const rail = (view: ReturnType<typeof render>) => view.container.querySelector(".rail-folder")?.textContent;

  it("stops showing a folder that is no longer on disk as authorised, says so, and chooses it again", async () => {
    agent = { ...agent, operations: [], root_missing: true };
    bridge.answers.agent_scope = async () => {
      agent = { ...agent, root_missing: false, events: [{ event_id: 2 }] };
      return agent;
    };
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    expect(heading(view)).toBe("Este dispositivo · Sin carpeta autorizada");
    expect(rail(view)).toBe("Sin carpeta autorizada");
    const notice = view.getByRole("alert");
    expect(notice.textContent).toContain("La carpeta autorizada ya no existe. /home/ana/proyecto");

    await act(async () => fireEvent.click(within(notice).getByText("▱ Volver a autorizar la misma carpeta")));
    await settle();
    expect(calls("agent_scope")).toEqual([{ id: "c1" }]);
    expect(view.queryByRole("alert")).toBeNull();
    expect(heading(view)).toBe("Este dispositivo · /home/ana/proyecto");
    expect(rail(view)).toBe("/home/ana/proyecto");
  });

  it.each([
    ["a started chat", true, "▱ Volver a autorizar la misma carpeta"],
    ["a chat not started yet", false, "▱ Elige la carpeta de trabajo"],
  ])("offers %s the folder choice it can take", async (_what, started, label) => {
    snapshot = { ...snapshot, chat_metadata: { c1: { workspace_started: started } } };
    agent = { ...agent, operations: [], root_missing: true };
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    await act(async () => fireEvent.click(within(view.getByRole("alert")).getByText(label)));
    await settle();
    expect(calls("agent_scope")).toEqual([{ id: "c1" }]);
  });

  it("notices the folder gone at the next look at the chat's agent, with nothing else changed", async () => {
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    expect(view.queryByRole("alert")).toBeNull();
    agent = { ...agent, root_missing: true };
    await act(async () => {
      await vi.advanceTimersByTimeAsync(CHAT_DATA_POLL_MS);
    });
    expect(view.getByRole("alert").textContent).toContain("/home/ana/proyecto");
    expect(heading(view)).toBe("Este dispositivo · Sin carpeta autorizada");
  });
});

describe("ChatView's saved history", () => {
  const box = (view: ReturnType<typeof render>) => view.getByLabelText("Guardar historial local automáticamente") as HTMLInputElement;
  const dialog = (view: ReturnType<typeof render>) => view.container.ownerDocument.querySelector<HTMLElement>(".keep-history-dialog");

  beforeEach(() => {
    snapshot = {
      ...snapshot,
      consent: false,
      retain: true,
      conversations: [...(snapshot.conversations as unknown[]), { id: "c2", name: "Viaje", messages: [{ role: "user", content: "Hola" }] }],
    };
  });

  it("asks before turning it off, saying how many chats go, and changes nothing when cancelled", async () => {
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    await act(async () => fireEvent.click(box(view)));
    expect(calls("vertex_manage")).toEqual([]);
    expect(dialog(view)!.textContent).toContain("2 chats guardados se borrarán de este equipo");
    // Cancelar holds the focus first: Enter alone never erases anything.
    expect(view.container.ownerDocument.activeElement!.textContent).toBe("Cancelar");
    await act(async () => fireEvent.click(within(dialog(view)!).getByText("Cancelar")));
    expect(dialog(view)).toBeNull();
    expect(calls("vertex_manage")).toEqual([]);
    expect(box(view).checked).toBe(true);
  });

  it("exports first when asked, and turns it off only with the confirmation", async () => {
    bridge.answers.vertex_export = async (args) => ({ path: "/home/ana/kavro-historial.json", conversations: args.reveal ? 0 : 2 });
    bridge.answers.vertex_manage = async (args) => ({ ...snapshot, retain: args.value === "true" });
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    await act(async () => fireEvent.click(box(view)));
    await act(async () => fireEvent.click(within(dialog(view)!).getByText("Exportar primero")));
    await settle();
    // Exported as everywhere else: every chat, then the file shown in its folder.
    expect(calls("vertex_export")).toEqual([
      { id: "", all: true },
      { id: "", all: false, reveal: "/home/ana/kavro-historial.json" },
    ]);
    expect(dialog(view)).not.toBeNull();
    await act(async () => fireEvent.click(within(dialog(view)!).getByText("Dejar de guardar el historial")));
    await settle();
    expect(calls("vertex_manage")).toEqual([{ action: "retain", id: "", value: "false", confirmed: true }]);
    expect(box(view).checked).toBe(false);
    // Turning it back on needs no question.
    await act(async () => fireEvent.click(box(view)));
    await settle();
    expect(dialog(view)).toBeNull();
    expect(calls("vertex_manage").at(-1)).toEqual({ action: "retain", id: "", value: "true" });
  });
});
