import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CommandName } from "../bridge";
import type { SeenCall } from "../testing/fakeInvoke";
import type { Snapshot } from "../contract/records";

const bridge = vi.hoisted(() => ({
  calls: [] as SeenCall[],
  answer: (_cmd: CommandName, _args: Record<string, unknown>): Promise<unknown> => Promise.resolve(null),
}));

vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    return bridge.answer(cmd, args);
  }),
  createChannel: () => ({ $channel: "test" }),
}));

import { newChat, resetChatPin, startRun, useChatMemory, useChatStore, useRunRegistry } from "../stores/chat";
import {
  answerQuestion,
  bytesToBase64,
  CANCELLED_BEFORE_START,
  DICTATION_NEEDS_CHAT,
  QUEUE_NOTICE,
  QUEUE_RETRY_MS,
  resumeTurn,
  sendDictation,
  sendMessage,
  STOP_TO_CHANGE,
  TRANSCRIBING,
} from "./send";
import { commandFailed, NOT_BUILT } from "../testing/failures";

const snapshot = { conversations: [{ id: "c1", name: "Uno", messages: [] }], selected: "c1", consent: true };
const SIDE_DATA = ["agent_snapshot", "vertex_context", "intake_snapshot", "intake_progress", "intake_references"];
const commands = () => bridge.calls.map((call) => call.cmd).filter((cmd) => cmd !== "vertex_changes" && !SIDE_DATA.includes(cmd));

beforeEach(() => {
  bridge.calls = [];
  bridge.answer = (cmd) => Promise.resolve(cmd === "vertex_changes" ? snapshot : null);
  resetChatPin(undefined);
  useChatStore.setState({ data: { ...snapshot }, error: "", pending: false });
  useRunRegistry.setState({ runs: {}, elsewhere: [] });
  useChatMemory.setState({ undeliveredSteering: {} });
});

describe("sendMessage", () => {
  it("sends with its arguments and ends the run", async () => {
    await sendMessage("Hola", "c1");
    const send = bridge.calls.find((call) => call.cmd === "vertex_send")!;
    expect(send.args).toEqual({ id: "c1", message: "Hola", dictation: null, onEvent: { $channel: "test" }, research: false, record: false });
    expect(useRunRegistry.getState().runs).toEqual({});
    // After the turn the chat's side data is loaded again.
    const after = bridge.calls.slice(bridge.calls.indexOf(send) + 1).map((call) => call.cmd);
    expect(after).toEqual(expect.arrayContaining(SIDE_DATA));
  });

  // The turn's start comes back as a change to the store: a read of the whole store before the
  // answer would only repeat it, and a long history makes each read costly.
  it("reads the store once the turn is answered, not while it runs", async () => {
    let answer: (value: unknown) => void = () => undefined;
    bridge.answer = (cmd) =>
      cmd === "vertex_send" ? new Promise((resolve) => (answer = resolve)) : Promise.resolve(cmd === "vertex_changes" ? snapshot : null);
    const sent = sendMessage("Hola", "c1");
    await vi.waitFor(() => expect(bridge.calls.map((call) => call.cmd)).toContain("vertex_send"));
    await Promise.resolve();
    expect(bridge.calls.filter((call) => call.cmd === "vertex_changes")).toEqual([]);
    answer({ verification: "COMPLETED" });
    await sent;
    expect(bridge.calls.filter((call) => call.cmd === "vertex_changes")).toHaveLength(1);
  });

  it("does nothing for blank text or while a native run holds the window", async () => {
    await sendMessage("   ", "c1");
    useChatStore.setState({ pending: true });
    await sendMessage("Hola", "c1");
    expect(bridge.calls).toEqual([]);
  });

  it("queues while every turn place is taken, retrying every 3,000 ms with the queue notice", async () => {
    let refusals = 2;
    bridge.answer = (cmd) => {
      if (cmd === "vertex_send" && refusals-- > 0) return Promise.reject(commandFailed("Hay cinco chats trabajando; espera a que termine uno."));
      return Promise.resolve(cmd === "vertex_changes" ? snapshot : null);
    };
    const waits: number[] = [];
    const stages: string[] = [];
    await sendMessage("Hola", "c1", {
      wait: async (ms) => {
        waits.push(ms);
        stages.push(useRunRegistry.getState().runs.c1.stage);
      },
    });
    expect(waits).toEqual([QUEUE_RETRY_MS, QUEUE_RETRY_MS]);
    expect(stages).toEqual([QUEUE_NOTICE, QUEUE_NOTICE]);
    expect(commands().filter((cmd) => cmd === "vertex_send").length).toBe(3);
    expect(useChatStore.getState().error).toBe("");
  });

  it("ends a queued send stopped during its wait with the cancellation text and restores the draft", async () => {
    bridge.answer = (cmd) =>
      cmd === "vertex_send" ? Promise.reject(commandFailed("Otra misión está en curso")) : Promise.resolve(cmd === "vertex_changes" ? snapshot : null);
    const restored: string[] = [];
    await sendMessage("Hola", "c1", {
      restoreDraft: (text) => restored.push(text),
      wait: async () => {
        useRunRegistry.setState((state) => ({ runs: { ...state.runs, c1: { ...state.runs.c1, stopped: true } } }));
      },
    });
    expect(useChatStore.getState().error).toBe(`Error: ${CANCELLED_BEFORE_START}`);
    expect(restored).toEqual(["Hola"]);
  });

  it("shows any other refusal bare and puts the text back", async () => {
    bridge.answer = (cmd) =>
      cmd === "vertex_send" ? Promise.reject(commandFailed("Conecta Google antes de enviar")) : Promise.resolve(cmd === "vertex_changes" ? snapshot : null);
    const restored: string[] = [];
    await sendMessage("Hola", "c1", { restoreDraft: (text) => restored.push(text) });
    expect(useChatStore.getState().error).toBe("Conecta Google antes de enviar");
    expect(restored).toEqual(["Hola"]);
    expect(useRunRegistry.getState().runs).toEqual({});
  });

  it("turns a refusal for the same chat into a steering note", async () => {
    bridge.answer = (cmd) =>
      cmd === "vertex_send" ? Promise.reject(commandFailed("Ya hay una respuesta en curso en este chat")) : Promise.resolve(cmd === "vertex_changes" ? snapshot : null);
    await sendMessage("Y además esto", "c1");
    expect(commands()).toEqual(["vertex_send", "vertex_steer"]);
    expect(bridge.calls.find((call) => call.cmd === "vertex_steer")!.args).toEqual({ id: "c1", message: "Y además esto" });
    expect(useChatStore.getState().error).toBe("");
  });

  it("steers a running turn and sends failed steers after it as one follow-up", async () => {
    let finishFirst: (value: unknown) => void = () => {};
    bridge.answer = (cmd, args) => {
      if (cmd === "vertex_send" && args.message === "Primero") return new Promise((resolve) => (finishFirst = resolve));
      if (cmd === "vertex_steer") return Promise.reject(commandFailed("Estado ocupado"));
      return Promise.resolve(cmd === "vertex_changes" ? snapshot : null);
    };
    const first = sendMessage("Primero", "c1");
    await vi.waitFor(() => expect(commands()).toContain("vertex_send"));
    await sendMessage("Nota A", "c1");
    await sendMessage("Nota B", "c1");
    expect(commands()).toEqual(["vertex_send", "vertex_steer", "vertex_steer"]);
    finishFirst({ undelivered_steering: ["Nota del núcleo"] });
    await first;
    await vi.waitFor(() => expect(commands().filter((cmd) => cmd === "vertex_send").length).toBe(2));
    const followUp = bridge.calls.filter((call) => call.cmd === "vertex_send")[1];
    expect(followUp.args.message).toBe("Nota del núcleo\n\nNota A\n\nNota B");
    expect(useChatMemory.getState().undeliveredSteering.c1).toBeUndefined();
  });

  it("creates a chat first when none is selected", async () => {
    useChatStore.setState({ data: { conversations: [] } });
    bridge.answer = (cmd) => Promise.resolve(cmd === "vertex_manage" || cmd === "vertex_changes" ? snapshot : null);
    await sendMessage("Hola");
    expect(commands()).toEqual(["vertex_manage", "vertex_send"]);
    expect(bridge.calls[0].args.action).toBe("new");
    expect(bridge.calls.find((call) => call.cmd === "vertex_send")!.args.id).toBe("c1");
  });

  const created = { conversations: [{ id: "c1", name: "Uno", messages: [] }, { id: "c2", messages: [] }], selected: "c2", consent: true };

  it.each([
    ["no chat shown", { conversations: [], consent: true }],
    ["another chat shown", snapshot],
  ])("sends a message typed while \"Nuevo chat\" waits into the chat being created, with %s", async (_name, shown) => {
    useChatStore.setState({ data: shown });
    let answerCreation: (value: unknown) => void = () => {};
    bridge.answer = (cmd, args) => {
      if (cmd === "vertex_manage" && args.action === "new") return new Promise((resolve) => (answerCreation = resolve));
      return Promise.resolve(cmd === "vertex_changes" ? created : null);
    };
    const creation = newChat();
    const sent = sendMessage("Hola");
    await Promise.resolve();
    expect(commands()).toEqual(["vertex_manage"]);
    answerCreation(created);
    await Promise.all([creation, sent]);
    expect(commands()).toEqual(["vertex_manage", "vertex_send"]);
    expect(bridge.calls.find((call) => call.cmd === "vertex_send")!.args.id).toBe("c2");
  });

  it("keeps the text and shows why when the chat it waits for cannot be created", async () => {
    useChatStore.setState({ data: { conversations: [], consent: true } });
    bridge.answer = (cmd) => (cmd === "vertex_manage" ? Promise.reject(commandFailed("No se pudo guardar el almacén")) : Promise.resolve(null));
    const creation = newChat().catch((error: unknown) => error);
    const cleared: string[] = [];
    await sendMessage("Hola", undefined, { clearDraft: () => cleared.push("cleared") });
    expect(await creation).toEqual(commandFailed("No se pudo guardar el almacén"));
    expect(commands()).toEqual(["vertex_manage"]);
    expect(cleared).toEqual([]);
    expect(useChatStore.getState().error).toBe("No se pudo guardar el almacén");
  });
});

describe("a stopped send", () => {
  const STOPPED = "Generación detenida; el proveedor puede contabilizar el uso ya procesado.";
  const ending = (answer: Record<string, unknown>) =>
    ({ conversations: [{ id: "c1", name: "Uno", messages: [{ role: "user", content: "Hola", status: "COMPLETE" }, { role: "assistant", ...answer }] }], selected: "c1", consent: true }) as Snapshot;
  const keptWords = ending({ content: "Primera parte de la respuesta", error: STOPPED, stopped: true });
  const stopLine = ending({ content: "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.", error: STOPPED });

  it.each([
    // The words kept say it: no failure line, and the box stays as the send left it.
    ["after words were streamed", true, keptWords, "", []],
    // Nothing streamed yet: the stop's line and the text back, as for any failure.
    ["before any word came", true, stopLine, STOPPED, ["Hola"]],
    // Not a stop: a refusal shows even when the chat already ended with a stopped answer to the same words.
    ["not at all, refused", false, keptWords, STOPPED, ["Hola"]],
  ])("%s", async (_case, stop, stored, error, back) => {
    useChatStore.setState({ data: stop ? { ...snapshot } : keptWords });
    bridge.answer = (cmd) => {
      if (cmd !== "vertex_send") return Promise.resolve(cmd === "vertex_changes" ? stored : null);
      if (stop) useRunRegistry.setState((state) => ({ runs: { ...state.runs, c1: { ...state.runs.c1, stopped: true } } }));
      return Promise.reject(commandFailed(STOPPED));
    };
    const restored: string[] = [];
    await sendMessage("Hola", "c1", { restoreDraft: (text) => restored.push(text) });
    expect(useChatStore.getState().error).toBe(error);
    expect(restored).toEqual(back);
    expect(useRunRegistry.getState().runs).toEqual({});
  });
});

describe("a new version of a turn", () => {
  const replace = { edit: 0, previous: 1000, keep: ["a1"], research: false };
  const failed = {
    conversations: [
      {
        id: "c1",
        messages: [
          { role: "user", content: "Hola", status: "ERROR_NO_AUTO_RETRY" },
          { role: "assistant", content: "No pude terminar esto: HTTP 500\n\nLo que ya hice se conserva.", error: "HTTP 500" },
        ],
      },
    ],
    selected: "c1",
    consent: true,
  } as Snapshot;

  it.each([
    ["the same chat busy", "Ya hay una respuesta en curso en este chat"],
    ["the mission of the chat active", "Hay una misión activa de este chat"],
  ])("is never turned into a steering note when %s", async (_case, refusal) => {
    bridge.answer = (cmd) => (cmd === "vertex_send" ? Promise.reject(commandFailed(refusal)) : Promise.resolve(cmd === "vertex_changes" ? snapshot : null));
    const restored: string[] = [];
    await sendMessage("Hola de nuevo", "c1", { replace, restoreDraft: (text) => restored.push(text) });
    expect(commands()).toEqual(["vertex_send"]);
    expect(useChatStore.getState().error).toBe(refusal);
    expect(restored).toEqual(["Hola de nuevo"]);
  });

  it("waits for a turn running in its chat, with the reason, and sends nothing", async () => {
    startRun("c1", { optimistic: "Otra" });
    const restored: string[] = [];
    await sendMessage("Hola de nuevo", "c1", { replace, restoreDraft: (text) => restored.push(text) });
    expect(commands()).toEqual([]);
    expect(useChatStore.getState().error).toBe(STOP_TO_CHANGE);
    expect(restored).toEqual(["Hola de nuevo"]);
  });

  it.each([
    ["a send", undefined],
    ["a new version", { ...replace, keep: [] }],
  ])("leaves the text out of its box after %s whose turn failed and was kept with its failed answer", async (_case, replacing) => {
    bridge.answer = (cmd) => (cmd === "vertex_send" ? Promise.reject(commandFailed("HTTP 500")) : Promise.resolve(cmd === "vertex_changes" ? failed : null));
    const restored: string[] = [];
    await sendMessage("Hola", "c1", { replace: replacing, restoreDraft: (text) => restored.push(text) });
    expect(useChatStore.getState().error).toBe("HTTP 500");
    expect(restored).toEqual([]);
  });

  it("puts the text back after a refusal when the chat already ended with a failed answer to the same words", async () => {
    useChatStore.setState({ data: failed });
    bridge.answer = (cmd) =>
      cmd === "vertex_send" ? Promise.reject(commandFailed("Acepta primero la conexión con Google Cloud.")) : Promise.resolve(cmd === "vertex_changes" ? failed : null);
    const restored: string[] = [];
    await sendMessage("Hola", "c1", { restoreDraft: (text) => restored.push(text) });
    expect(restored).toEqual(["Hola"]);
  });
});

describe("startRun", () => {
  it("counts the chat's messages as the run's first index", () => {
    useChatStore.setState({ data: { conversations: [{ id: "c1", messages: [{}, {}, {}] }], selected: "c1" } });
    startRun("c1", { optimistic: "Hola" });
    expect(useRunRegistry.getState().runs.c1).toMatchObject({ requestStart: 3, stage: "", optimistic: "Hola", processEvents: [] });
  });
});

describe("answers and resumes", () => {
  const history = { conversations: [{ id: "c1", messages: [{}, {}, {}, {}] }], selected: "c1", consent: true };

  it.each([
    ["an answer", () => answerQuestion(2, "Sí"), "vertex_answer", { id: "c1", index: 2, answer: "Sí", onEvent: { $channel: "test" }, record: false }, 2],
    ["a resume", () => resumeTurn("c1"), "vertex_resume", { id: "c1", onEvent: { $channel: "test" }, record: false }, 3],
  ])("%s runs from its first message and ends the run", async (_name, start, command, args, requestStart) => {
    useChatStore.setState({ data: history, error: "Error anterior" });
    let seen: unknown;
    bridge.answer = (cmd) => {
      if (cmd === command) seen = useRunRegistry.getState().runs.c1;
      return Promise.resolve(cmd === "vertex_changes" ? history : null);
    };
    await start();
    expect(bridge.calls.find((call) => call.cmd === command)!.args).toEqual(args);
    expect(seen).toMatchObject({ requestStart });
    expect(useChatStore.getState().error).toBe("");
    expect(useRunRegistry.getState().runs).toEqual({});
    expect(commands()).toEqual([command]);
  });

  it("shows a refusal, such as a command the back-end does not serve yet, as the error line", async () => {
    bridge.answer = (cmd) => (cmd === "vertex_resume" ? Promise.reject(NOT_BUILT) : Promise.resolve(null));
    await resumeTurn("c1");
    expect(useChatStore.getState().error).toBe("Comando no disponible todavía");
    expect(useRunRegistry.getState().runs).toEqual({});
  });
});

describe("dictation", () => {
  const hooks = () => {
    const seen = { busy: [] as boolean[], drafts: [] as string[] };
    return { seen, setBusy: (busy: boolean) => seen.busy.push(busy), setDraft: (text: string) => seen.drafts.push(text) };
  };

  it("encodes the recording in slices that join into one Base64 text", () => {
    const bytes = new Uint8Array(70000).map((_, index) => (index * 7) % 256);
    const decoded = atob(bytesToBase64(bytes));
    expect(decoded.length).toBe(bytes.length);
    expect(Array.from(decoded, (char) => char.charCodeAt(0))).toEqual(Array.from(bytes));
  });

  it("transcribes and sends with the receipt, even while the chat's turn runs", async () => {
    startRun("c1", { optimistic: "Antes" });
    let stage = "";
    bridge.answer = (cmd) => {
      if (cmd === "vertex_dictate") {
        stage = useRunRegistry.getState().runs.c1.stage;
        return Promise.resolve({ text: "Dime la hora", receipt: "r-1" });
      }
      return Promise.resolve(cmd === "vertex_changes" ? snapshot : null);
    };
    const { seen, ...given } = hooks();
    await sendDictation("c1", new Uint8Array([82, 73, 70, 70]), given);
    expect(stage).toBe(TRANSCRIBING);
    expect(bridge.calls[0]).toEqual({ cmd: "vertex_dictate", args: { id: "c1", audio: "UklGRg==" } });
    expect(commands()).toEqual(["vertex_dictate", "vertex_send"]);
    expect(bridge.calls.find((call) => call.cmd === "vertex_send")!.args).toMatchObject({ message: "Dime la hora", dictation: "r-1" });
    expect(seen).toEqual({ busy: [true, false], drafts: ["Dime la hora"] });
    expect(useRunRegistry.getState().runs).toEqual({});
  });

  it("sends nothing when the chat changed meanwhile, and refuses a chat that is not shown", async () => {
    bridge.answer = (cmd) => {
      if (cmd === "vertex_dictate") {
        useChatStore.setState({ data: { ...snapshot, selected: "c2" } });
        return Promise.resolve({ text: "Hola", receipt: "r" });
      }
      return Promise.resolve(null);
    };
    const { seen, ...given } = hooks();
    await sendDictation("c1", new Uint8Array([1]), given);
    expect(commands()).toEqual(["vertex_dictate"]);
    expect(seen.drafts).toEqual([]);
    await expect(sendDictation("c1", new Uint8Array([1]), given)).rejects.toThrow(DICTATION_NEEDS_CHAT);
    await expect(sendDictation(undefined, new Uint8Array([1]), given)).rejects.toThrow(DICTATION_NEEDS_CHAT);
  });
});
