import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { changeArgs } from "../testing/storeReads";
import type { SeenCall } from "../testing/fakeInvoke";

const answer = "La respuesta final llega completa y se muestra sin saltos.";
const snapshot = {
  conversations: [{ id: "c1", name: "Uno", messages: [{ role: "user", content: "Hola" }, { role: "assistant", content: answer }] }],
  selected: "c1",
  consent: true,
};

const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], agent: null as unknown, agentHeld: null as null | Promise<void>, store: null as unknown }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke(async (cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd === "agent_snapshot") {
      if (bridge.agentHeld) await bridge.agentHeld;
      return bridge.agent;
    }
    if (cmd === "vertex_manage" && args.action === "feedback") {
      // As the store does: "none" takes the rating away.
      const { index, vote } = JSON.parse(String(args.value)) as { index: number; vote: string };
      const message = snapshot.conversations[0].messages[index] as Record<string, unknown>;
      message.feedback = vote === "none" ? null : { vote };
    }
    return Promise.resolve(cmd === "vertex_changes" || cmd === "vertex_manage" ? (bridge.store ?? snapshot) : cmd === "vertex_running" ? [] : null);
  }),
}));

import { allowFinalReveal, resetChatPin, revealMemory, setRunStart, useChatMemory, useChatStore, type HeldStore } from "../stores/chat";
import { ChatView } from "./ChatView";
import { useResourceTabs } from "../sidePanel/resourceTabs";

const draw = (text: string) => <p className="md">{text}</p>;

describe("ChatView", () => {
  beforeEach(() => {
    bridge.calls = [];
    bridge.agent = null;
    bridge.store = null;
    vi.useFakeTimers();
    resetChatPin(undefined);
    useChatStore.setState({ data: undefined, error: "" });
    useChatMemory.setState({ revealedChats: {} });
  });
  afterEach(() => vi.useRealTimers());

  it("continues the final answer from what the stream showed, then shows it whole from then on", async () => {
    setRunStart("c1", { started: 1, requestStart: 1 });
    revealMemory("c1").text = answer.slice(0, 20);
    const view = render(<ChatView renderMarkdown={draw} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    const last = () => view.container.querySelectorAll(".message.assistant .message-body")[0]?.textContent ?? "";
    expect(last()).toBe(answer.slice(0, 20));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
    });
    expect(last()).toBe(answer);
    view.unmount();
    revealMemory("c1").text = "";
    const again = render(<ChatView renderMarkdown={draw} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(again.container.querySelector(".message.assistant .message-body")!.textContent).toBe(answer);
    again.unmount();
    // A new send of the chat reveals its next final answer again, from its start.
    allowFinalReveal("c1");
    const next = render(<ChatView renderMarkdown={draw} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(next.container.querySelector(".message.assistant .message-body")!.textContent).toBe("");
  });

  it("reads a chat held as its row before drawing it, saying so meanwhile, never as an empty chat", async () => {
    let answerRead: (store: unknown) => void = () => {};
    bridge.store = new Promise((resolve) => (answerRead = resolve));
    const other = { id: "c2", name: "Dos", messages: [{ role: "user" as const, content: "Pregunta dos" }] };
    resetChatPin("c2");
    useChatStore.setState({
      data: { ...snapshot, selected: "c2", conversations: [...snapshot.conversations, { ...other, messages: [] }], rows: { c2: { count: 1, last: "Pregunta dos" } } } as HeldStore,
      revision: 0,
    });
    const view = render(<ChatView renderMarkdown={draw} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(view.container.querySelector(".chat-loading")?.textContent).toBe("Cargando…");
    expect(view.container.querySelector(".welcome")).toBeNull();
    expect(bridge.calls.filter((call) => call.cmd === "vertex_changes").map((call) => call.args)).toEqual([{ since: 0, open: [], load: ["c2"] }]);
    // The back-end answers the chat whole (the one left, as its row).
    await act(async () => {
      answerRead({ ...snapshot, selected: "c2", conversations: [...snapshot.conversations, other] });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(view.container.querySelector(".chat-loading")).toBeNull();
    expect([...view.container.querySelectorAll(".message.user")].map((node) => node.textContent)).toEqual([expect.stringContaining("Pregunta dos")]);
    expect(useChatStore.getState().data?.rows).toEqual({ c1: { count: 2, last: answer } });
  });

  it("shows the messages of a chat with no run started here whole", async () => {
    useChatMemory.setState({ runStarts: {} });
    const view = render(<ChatView renderMarkdown={draw} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(view.container.querySelector(".message.user .message-body")!.textContent).toBe("Hola");
    expect(view.container.querySelector(".message.assistant .message-body")!.textContent).toBe(answer);
  });

  it("loads the shown chat's side data at once and every 1,500 ms, and stops when the view closes", async () => {
    const view = render(<ChatView renderMarkdown={draw} />);
    const loads = () => bridge.calls.filter((call) => call.cmd === "agent_snapshot").map((call) => call.args.id);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(loads()).toEqual(["c1"]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(loads()).toEqual(["c1", "c1", "c1"]);
    view.unmount();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(loads()).toHaveLength(3);
  });

  it("titles the chat and shows the mission's phases, subagents and sources in the rail", async () => {
    useChatMemory.setState({ runStarts: {} });
    bridge.agent = {
      root: "/w",
      mode: "Ask",
      operations: [{ id: "o1", status: "COMPLETED", proposal: { capability: "web_read", query: "https://www.ine.es/a" }, result: { url: "https://www.ine.es/a", title: "INE" } }],
      events: [
        { event_id: 1, conversation_id: "c1", capability: "subagent", execution_status: "RUNNING", safe_details: { agent_id: "r1", role: "research", task: "Contrastar cifras" } },
      ],
      missions: [],
    };
    snapshot.conversations[0].messages[1] = { role: "assistant", content: answer, plan: [{ content: "Leer fuentes", status: "completed" }, { content: "Redactar" }] } as never;
    const view = render(<ChatView renderMarkdown={draw} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(view.container.querySelector(".conversation-heading h2")!.textContent).toBe("Uno");
    expect(view.container.querySelector(".context-rail .mission-phases summary")!.textContent).toBe("Fases de la misión 1/2");
    expect(view.container.querySelector(".subagent-entry")!.textContent).toContain("Contrastar cifras");
    expect(view.container.querySelector(".source-entry")!.textContent).toBe("INEPágina leída");
    snapshot.conversations[0].messages[1] = { role: "assistant", content: answer };
  });

  it("takes a rating away when its button is pressed again as soon as it shows pressed, while the chat's side data is still loading", async () => {
    useChatMemory.setState({ runStarts: {} });
    const view = render(<ChatView renderMarkdown={draw} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    let release = () => {};
    bridge.agentHeld = new Promise((resolve) => (release = resolve));
    const like = () => view.getByLabelText("Me gusta; valoración local") as HTMLButtonElement;
    const votes = () => bridge.calls.filter((call) => call.cmd === "vertex_manage").map((call) => JSON.parse(String(call.args.value)).vote);
    try {
      for (const [pressed, sent] of [
        ["true", ["up"]],
        ["false", ["up", "none"]],
      ] as const) {
        fireEvent.click(like());
        await act(async () => {
          await vi.advanceTimersByTimeAsync(0);
        });
        expect({ pressed: like().getAttribute("aria-pressed"), disabled: like().disabled, sent: votes() }).toEqual({ pressed, disabled: false, sent });
      }
      expect(snapshot.conversations[0].messages[1]).toMatchObject({ feedback: null });
    } finally {
      release();
      bridge.agentHeld = null;
      snapshot.conversations[0].messages[1] = { role: "assistant", content: answer };
    }
  });

  it("shows the rail beside an open panel only once asked, and never while the panel is expanded", async () => {
    useResourceTabs.setState({ tabs: [], selected: "", secondary: "", visible: false, expanded: false });
    const view = render(<ChatView renderMarkdown={draw} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    const rail = () => view.container.querySelector(".context-rail");
    const railButton = () => view.getByText("☷");
    expect(rail()).not.toBeNull();
    act(() => useResourceTabs.getState().put({ id: "tasks-c1", chat: "c1", title: "Tareas", kind: "tasks" }));
    expect(view.container.querySelector(".chat-workspace")!.className).toContain("with-preview");
    expect(rail()).toBeNull();
    fireEvent.click(railButton());
    expect(rail()).not.toBeNull();
    act(() => useResourceTabs.setState({ expanded: true }));
    expect(rail()).toBeNull();
    expect(view.container.querySelector(".chat-workspace")!.className).toContain("workspace-expanded");
    act(() => useResourceTabs.setState({ visible: false, expanded: false }));
    fireEvent.click(railButton());
    expect(rail()).toBeNull();
    expect(window.localStorage.getItem("kavro-rail-pinned")).toBe("false");
  });

  it("welcomes only a chat without messages or operations", async () => {
    const conversation = snapshot.conversations[0];
    const messages = conversation.messages;
    conversation.messages = [];
    try {
      const view = render(<ChatView renderMarkdown={draw} />);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(view.container.querySelector(".welcome h2")!.textContent).toBe("Crea, comprende y descubre.");
      fireEvent.click(view.getByText("Analiza mis documentos ↗"));
      expect((view.getByLabelText("Mensaje") as HTMLTextAreaElement).value).toBe("Analiza mis documentos");
      await act(async () => {
        fireEvent.click(view.getByText("Código"));
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(changeArgs(bridge.calls.find((call) => call.cmd === "vertex_manage")!.args)).toEqual({ action: "kind", id: "c1", value: "code" });
      bridge.agent = { root: null, mode: "Ask", operations: [{ id: "o1", status: "COMPLETED" }], events: [] };
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1500);
      });
      expect(view.container.querySelector(".welcome")).toBeNull();
    } finally {
      conversation.messages = messages;
    }
  });

  it.each([
    ["Enter", {}, true],
    ["Shift+Enter", { shiftKey: true }, false],
    ["Enter while composing", { isComposing: true }, false],
    ["a repeated Enter", { repeat: true }, false],
  ])("%s sends: %s", async (_name, modifiers, sends) => {
    const view = render(<ChatView renderMarkdown={draw} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    const box = view.getByLabelText("Mensaje") as HTMLTextAreaElement;
    fireEvent.change(box, { target: { value: "Hola" } });
    await act(async () => {
      fireEvent.keyDown(box, { key: "Enter", ...modifiers });
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(bridge.calls.some((call) => call.cmd === "vertex_send")).toBe(sends);
    expect(box.value).toBe(sends ? "" : "Hola");
  });
});

