import { act, fireEvent, render, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { changeArgs } from "../testing/storeReads";
import type { SeenCall } from "../testing/fakeInvoke";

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

import { resetChatPin, startRun, useChatMemory, useChatStore, useRunRegistry } from "../stores/chat";
import { resetChatData } from "../stores/chatData";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { loadTexts } from "../texts";
import { useLocaleStore } from "../stores/locale";
import { commandFailed } from "../testing/failures";
import { ChatView } from "./ChatView";
import { useMessageEdit } from "./messageEdit";
import { WRITES_STAY } from "./KeepWritesDialog";
import { STOP_TO_CHANGE } from "./send";

const draw = (text: string) => <p className="md">{text}</p>;
const files = [
  { id: "a1", name: "datos.csv", mime: "text/csv", bytes: 10 },
  { id: "a2", name: "nota.txt", mime: "text/plain", bytes: 5 },
];
const question = (content: string, time: number, extra: Record<string, unknown> = {}) => ({ role: "user", content, time, status: "COMPLETE", ...extra });
const answer = (content: string, extra: Record<string, unknown> = {}) => ({ role: "assistant", content, ...extra });
const FAILED = { error: "HTTP 500", verification: "PARTIAL_OBSERVED_FAILURE" };

let snapshot: Record<string, unknown>;
let agent: Record<string, unknown>;
const calls = (cmd: string) => bridge.calls.filter((call) => call.cmd === cmd).map((call) => changeArgs(call.args));
const chatWith = (messages: unknown[], versions?: unknown) => ({
  conversations: [{ id: "c1", name: "Notas", messages, ...(versions ? { versions } : {}) }],
  selected: "c1",
  consent: true,
});

async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

/** Until the end of a run has settled: its answer typed out whole and the view drawn for a frame. */
async function settleRun() {
  for (let step = 0; step < 40; step += 1) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
  }
}

const article = (view: ReturnType<typeof render>, index: number) => view.container.querySelector<HTMLElement>(`#message-${index}`)!;
const shownTexts = (view: ReturnType<typeof render>) =>
  [...view.container.querySelectorAll(".messages article.message:not(.pending-turn) .message-body")].map((node) => node.textContent);

beforeEach(() => {
  bridge.calls = [];
  vi.useFakeTimers();
  resetChatPin(undefined);
  useChatMemory.setState({ runStarts: {}, composerTexts: {} });
  useRunRegistry.setState({ runs: {}, elsewhere: [] });
  useMessageEdit.setState({ editing: undefined, returning: undefined });
  resetChatData(undefined);
  useChatStore.setState({ data: undefined, error: "", pending: false, stage: "" });
  useResourceTabs.setState({ tabs: [], selected: "", secondary: "", visible: false, expanded: false });
  snapshot = chatWith([
    question("Primera pregunta", 1000, { attachments: files, request_routing: { research: false } }),
    answer("Primera respuesta"),
    question("Segunda pregunta", 2000, { request_routing: { research: true } }),
    answer("Segunda respuesta"),
  ]);
  agent = { root: "/home/ana/proyecto", mode: "Ask", operations: [], events: [], missions: [] };
  bridge.answers = {
    vertex_changes: async () => snapshot,
    vertex_manage: async () => snapshot,
    agent_snapshot: async () => agent,
  };
});
afterEach(() => {
  vi.useRealTimers();
  act(() => useLocaleStore.getState().setLocale("es"));
});

describe("editing a sent message", () => {
  it("sends the edited text as a new version of its turn, with the message's index, its stored time and the files kept", async () => {
    let finish: (value: unknown) => void = () => {};
    bridge.answers.vertex_send = () => new Promise((resolve) => (finish = resolve));
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    await act(async () => fireEvent.click(within(article(view, 0)).getByRole("button", { name: "Editar" })));
    const box = within(article(view, 0)).getByRole("textbox", { name: "Texto del mensaje" });
    expect(document.activeElement).toBe(box);
    expect((box as HTMLTextAreaElement).value).toBe("Primera pregunta");
    expect([...article(view, 0).querySelectorAll(".attachment-name")].map((node) => node.textContent)).toEqual(["datos.csv", "nota.txt"]);

    fireEvent.click(within(article(view, 0)).getByRole("button", { name: "Quitar archivo: datos.csv" }));
    fireEvent.change(box, { target: { value: "Primera pregunta, mejor dicha" } });
    await act(async () => fireEvent.keyDown(box, { key: "Enter" }));
    await settle();
    expect(calls("vertex_send")).toEqual([
      { id: "c1", message: "Primera pregunta, mejor dicha", dictation: null, onEvent: { $channel: "run" }, research: false, record: false, edit: 0, previous: 1000, keep: ["a2"] },
    ]);
    // The turn it replaces and every later one are no longer shown; the edited message stands as sent.
    expect(shownTexts(view)).toEqual(["Primera pregunta, mejor dicha"]);
    expect(useMessageEdit.getState().editing).toBeUndefined();

    snapshot = chatWith([question("Primera pregunta, mejor dicha", 3000), answer("Otra respuesta")], {
      forks: [{ at: 0, shown: 2, set_aside: [{ version: 1, messages: [question("Primera pregunta", 1000), answer("Primera respuesta")], forks: [] }] }],
    });
    await act(async () => finish({}));
    await settleRun();
    expect(shownTexts(view)).toEqual(["Primera pregunta, mejor dicha", "Otra respuesta"]);
    expect(within(article(view, 0)).getByRole("group", { name: "Versión 2 de 2" })).toBeTruthy();
  });

  it("leaves everything as it was on Escape or Cancelar, and gives the focus back to the message's Editar", async () => {
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    for (const close of [(box: HTMLElement) => fireEvent.keyDown(box, { key: "Escape" }), () => fireEvent.click(within(article(view, 2)).getByText("Cancelar"))]) {
      await act(async () => fireEvent.click(within(article(view, 2)).getByRole("button", { name: "Editar" })));
      const box = within(article(view, 2)).getByRole("textbox");
      fireEvent.change(box, { target: { value: "Otra cosa" } });
      await act(async () => close(box));
      expect(within(article(view, 2)).queryByRole("textbox")).toBeNull();
      expect(shownTexts(view)).toEqual(["Primera pregunta", "Primera respuesta", "Segunda pregunta", "Segunda respuesta"]);
      expect(document.activeElement).toBe(within(article(view, 2)).getByRole("button", { name: "Editar" }));
    }
    expect(calls("vertex_send")).toEqual([]);
  });

  it("opens from the message's menu, and Up in an empty message box edits the person's last message", async () => {
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    const composer = view.container.querySelector<HTMLTextAreaElement>(".composer textarea")!;
    // With text in the box, Up moves in the text.
    fireEvent.change(composer, { target: { value: "borrador" } });
    fireEvent.keyDown(composer, { key: "ArrowUp" });
    expect(useMessageEdit.getState().editing).toBeUndefined();
    fireEvent.change(composer, { target: { value: "" } });
    await act(async () => fireEvent.keyDown(composer, { key: "ArrowUp" }));
    expect(document.activeElement).toBe(within(article(view, 2)).getByRole("textbox"));
    await act(async () => fireEvent.keyDown(document.activeElement!, { key: "Escape" }));

    await act(async () => fireEvent.click(within(article(view, 0)).getByRole("button", { name: "Más opciones" })));
    await act(async () => fireEvent.click(within(article(view, 0)).getByRole("menuitem", { name: "Editar" })));
    expect((within(article(view, 0)).getByRole("textbox") as HTMLTextAreaElement).value).toBe("Primera pregunta");
  });

  it("gives the box back with the edit when the chat changed before it could go, told in the person's language", async () => {
    loadTexts();
    act(() => useLocaleStore.getState().setLocale("en"));
    bridge.answers.vertex_send = async () => Promise.reject(commandFailed("La conversación cambió antes de continuar"));
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    await act(async () => fireEvent.click(within(article(view, 0)).getByRole("button", { name: "Edit" })));
    fireEvent.click(within(article(view, 0)).getByRole("button", { name: "Remove file: nota.txt" }));
    fireEvent.change(within(article(view, 0)).getByRole("textbox"), { target: { value: "Cambiada" } });
    await act(async () => fireEvent.click(within(article(view, 0)).getByRole("button", { name: "Send" })));
    await settle();
    expect(view.getByRole("alert").textContent).toBe("The conversation changed before it could continue");
    expect((within(article(view, 0)).getByRole("textbox") as HTMLTextAreaElement).value).toBe("Cambiada");
    expect([...article(view, 0).querySelectorAll(".attachment-name")].map((node) => node.textContent)).toEqual(["datos.csv"]);
    // Nothing of the chat was set aside.
    expect(shownTexts(view)).toEqual(["Primera respuesta", "Segunda pregunta", "Segunda respuesta"]);
  });
});

describe("regenerating an answer", () => {
  it("runs the turn again from the person's message above, with its text, all its files and its research", async () => {
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    await act(async () => fireEvent.click(within(article(view, 1)).getByRole("button", { name: "Regenerar" })));
    await settleRun();
    await act(async () => fireEvent.click(within(article(view, 3)).getByRole("button", { name: "Regenerar" })));
    await settle();
    expect(calls("vertex_send")).toEqual([
      { id: "c1", message: "Primera pregunta", dictation: null, onEvent: { $channel: "run" }, research: false, record: false, edit: 0, previous: 1000, keep: ["a1", "a2"] },
      { id: "c1", message: "Segunda pregunta", dictation: null, onEvent: { $channel: "run" }, research: true, record: false, edit: 2, previous: 2000, keep: [] },
    ]);
  });

  it("offers Reintentar in a failed answer's place, which makes the same call, and keeps the text out of the message box", async () => {
    snapshot = chatWith([question("Hola", 1000, { status: "ERROR_NO_AUTO_RETRY" }), answer("No pude terminar esto: HTTP 500\n\nLo que ya hice se conserva.", FAILED)]);
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    const actions = within(article(view, 1));
    expect(actions.queryByRole("button", { name: "Regenerar" })).toBeNull();
    await act(async () => fireEvent.click(actions.getByRole("button", { name: "Reintentar" })));
    await settle();
    expect(calls("vertex_send")).toEqual([
      { id: "c1", message: "Hola", dictation: null, onEvent: { $channel: "run" }, research: false, record: false, edit: 0, previous: 1000, keep: [] },
    ]);
  });

  it("waits while a turn runs in the chat and says why, at a press and in its title", async () => {
    startRun("c1", { optimistic: "Otra" });
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    for (const [index, name] of [[3, "Regenerar"], [2, "Editar"]] as const) {
      const button = within(article(view, index)).getByRole("button", { name });
      // Still a stop of Tab, so the reason can be reached by keys.
      expect(button.getAttribute("aria-disabled")).toBe("true");
      expect(button.hasAttribute("disabled")).toBe(false);
      expect(button.title).toBe(STOP_TO_CHANGE);
      await act(async () => fireEvent.click(button));
      expect(within(article(view, index)).getByRole("status").textContent).toBe(STOP_TO_CHANGE);
    }
    expect(useMessageEdit.getState().editing).toBeUndefined();
    expect(calls("vertex_send")).toEqual([]);
  });
});

describe("asking before setting aside a turn that wrote files", () => {
  const wrote = { id: "o1", status: "COMPLETED", proposal: { capability: "write_file", path: "a.txt" } };

  it.each([
    ["an operation that wrote a file", answer("Escribí a.txt", { operations: [wrote] }), [wrote], true],
    ["a write the person undid since", answer("Escribí a.txt", { operations: [{ ...wrote, status: "PENDING" }] }), [{ ...wrote, status: "REVERTED" }], false],
    ["a write still waiting", answer("Espero", { operations: [{ ...wrote, status: "PENDING" }] }), [{ ...wrote, status: "PENDING" }], false],
    ["a mission step that wrote a file", answer("Hecho", { mission: { steps: [{ operation: "o1", status: "COMPLETED", proposal: wrote.proposal }] } }), [wrote], true],
    ["a report saved", answer("Informe", { generated_artifact: { title: "Informe", sha256: "ab" } }), [], true],
    ["a read only", answer("Leí", { operations: [{ ...wrote, proposal: { capability: "read_file", path: "a.txt" } }] }), [], false],
  ])("%s", async (_case, written, operations, asks) => {
    snapshot = chatWith([question("Hazlo", 1000), written, question("Y ahora", 2000), answer("Listo")]);
    agent = { ...agent, operations };
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    // Regenerating the later turn sets aside nothing that wrote.
    await act(async () => fireEvent.click(within(article(view, 3)).getByRole("button", { name: "Regenerar" })));
    await settleRun();
    expect(view.queryByRole("alertdialog")).toBeNull();
    expect(calls("vertex_send")).toHaveLength(1);

    await act(async () => fireEvent.click(within(article(view, 1)).getByRole("button", { name: "Regenerar" })));
    if (!asks) {
      expect(view.queryByRole("alertdialog")).toBeNull();
      expect(calls("vertex_send")).toHaveLength(2);
      return;
    }
    const dialog = view.getByRole("alertdialog");
    expect(dialog.textContent).toContain(WRITES_STAY);
    expect(document.activeElement).toBe(within(dialog).getByText("Cancelar"));
    await act(async () => fireEvent.click(within(dialog).getByText("Cancelar")));
    expect(calls("vertex_send")).toHaveLength(1);
    await act(async () => fireEvent.click(within(article(view, 1)).getByRole("button", { name: "Regenerar" })));
    await act(async () => fireEvent.click(within(view.getByRole("alertdialog")).getByText("Continuar")));
    await settle();
    expect(calls("vertex_send").map((args) => args.edit)).toEqual([2, 0]);
  });
});

describe("the versions of a turn", () => {
  const older = (content: string, reply: string) => ({ version: 1, messages: [question(content, 500), answer(reply)], forks: [] });

  it.each([
    ["an edit: beside the person's message", "Antes", 0],
    ["a regenerate: beside the answer", "Pregunta", 1],
  ])("places the mark of %s", async (_case, earlierText, place) => {
    snapshot = chatWith([question("Pregunta", 1000), answer("Respuesta nueva")], { forks: [{ at: 0, shown: 2, set_aside: [older(earlierText, "Respuesta vieja")] }] });
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    const marks = [...view.container.querySelectorAll(".version-switch")];
    expect(marks).toHaveLength(1);
    expect(marks[0].closest("article")!.id).toBe(`message-${place}`);
    expect(marks[0].getAttribute("aria-label")).toBe("Versión 2 de 2");
    expect(marks[0].textContent).toBe("‹2/2›");
  });

  it.each([
    ["a shown version past the count", { at: 0, shown: 3, set_aside: [older("Antes", "Vieja")] }],
    ["a fork past the path's end", { at: 5, shown: 1, set_aside: [older("Antes", "Vieja")] }],
    ["a fork with nothing set aside", { at: 0, shown: 1, set_aside: [] }],
  ])("shows no mark for %s", async (_case, fork) => {
    snapshot = chatWith([question("Pregunta", 1000), answer("Respuesta")], { forks: [fork] });
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    expect(view.container.querySelector(".version-switch")).toBeNull();
  });

  it("switches with the arrows or ← and →, keeps the focus on the arrow pressed, and goes no further than the ends", async () => {
    const versionOne = chatWith([question("Pregunta", 1000), answer("Respuesta vieja")], {
      forks: [{ at: 0, shown: 1, set_aside: [{ version: 2, messages: [question("Pregunta", 1000), answer("Respuesta nueva")], forks: [] }] }],
    });
    snapshot = chatWith([question("Pregunta", 1000), answer("Respuesta nueva")], { forks: [{ at: 0, shown: 2, set_aside: [older("Pregunta", "Respuesta vieja")] }] });
    const twoOfTwo = snapshot;
    // The store keeps the version chosen: later reads answer it.
    bridge.answers.vertex_version = async (args) => (snapshot = args.version === 1 ? versionOne : twoOfTwo);
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    const next = within(article(view, 1)).getByRole("button", { name: "Versión siguiente" });
    const previous = within(article(view, 1)).getByRole("button", { name: "Versión anterior" });
    expect(next.getAttribute("aria-disabled")).toBe("true");
    await act(async () => fireEvent.click(next));
    expect(calls("vertex_version")).toEqual([]);

    previous.focus();
    await act(async () => fireEvent.click(previous));
    await settle();
    expect(calls("vertex_version")).toEqual([{ id: "c1", at: 0, version: 1 }]);
    expect(shownTexts(view)).toEqual(["Pregunta", "Respuesta vieja"]);
    expect(document.activeElement).toBe(previous);
    expect(previous.getAttribute("aria-disabled")).toBe("true");
    expect(article(view, 1).querySelector(".version-switch")!.getAttribute("aria-label")).toBe("Versión 1 de 2");

    await act(async () => fireEvent.keyDown(previous, { key: "ArrowRight" }));
    await settle();
    expect(calls("vertex_version")).toEqual([
      { id: "c1", at: 0, version: 1 },
      { id: "c1", at: 0, version: 2 },
    ]);
    expect(shownTexts(view)).toEqual(["Pregunta", "Respuesta nueva"]);
    expect(document.activeElement).toBe(next);
  });

  it("keeps the focus on the arrow pressed when the mark moves to the answer of the version chosen", async () => {
    const current = chatWith([question("Pregunta", 1000), answer("Respuesta nueva")], { forks: [{ at: 0, shown: 2, set_aside: [older("Pregunta", "Vieja")] }] });
    // The earlier version's answer is two messages, drawn as one: its mark stands beside the second.
    const earlier = chatWith([question("Pregunta", 1000), answer("Paso"), answer("Respuesta vieja")], {
      forks: [{ at: 0, shown: 1, set_aside: [{ version: 2, messages: [question("Pregunta", 1000), answer("Respuesta nueva")], forks: [] }] }],
    });
    snapshot = current;
    bridge.answers.vertex_version = async () => (snapshot = earlier);
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    const previous = within(article(view, 1)).getByRole("button", { name: "Versión anterior" });
    previous.focus();
    await act(async () => fireEvent.click(previous));
    await settle();
    expect(view.container.querySelector(".version-switch")!.closest("article")!.id).toBe("message-2");
    expect(document.activeElement).toBe(within(article(view, 2)).getByRole("button", { name: "Versión anterior" }));
  });

  it("tells a version refused in the person's language and shows the chat as it was", async () => {
    loadTexts();
    act(() => useLocaleStore.getState().setLocale("pt-BR"));
    snapshot = chatWith([question("Pregunta", 1000), answer("Respuesta nueva")], { forks: [{ at: 0, shown: 2, set_aside: [older("Antes", "Vieja")] }] });
    bridge.answers.vertex_version = async () => Promise.reject(commandFailed("Esa versión no existe"));
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    await act(async () => fireEvent.click(within(article(view, 0)).getByRole("button", { name: "Versão anterior" })));
    await settle();
    expect(view.getByRole("alert").textContent).toBe("Essa versão não existe");
    expect(shownTexts(view)).toEqual(["Pregunta", "Respuesta nueva"]);
  });
});
