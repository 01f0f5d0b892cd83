import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const answer = "La respuesta final llega completa y se muestra sin saltos.";
const snapshot = {
  conversations: [{ id: "c1", name: "Uno", messages: [{ role: "user", content: "Hola" }, { role: "assistant", content: answer }] }],
  selected: "c1",
  consent: true,
};

vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (cmd: string) => Promise.resolve(cmd === "vertex_snapshot" ? snapshot : cmd === "vertex_running" ? [] : null),
}));

import { resetChatPin, revealMemory, runStarts, useChatStore } from "../stores/chat";
import { ChatView } from "./ChatView";

const draw = (text: string) => <p className="md">{text}</p>;

describe("ChatView", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetChatPin(undefined);
    useChatStore.setState({ data: undefined, error: "" });
  });
  afterEach(() => vi.useRealTimers());

  it("continues the final answer from what the stream showed, then shows it whole from then on", async () => {
    runStarts.set("c1", { started: 1, requestStart: 1 });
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
  });

  it("shows the messages of a chat with no run started here whole", async () => {
    runStarts.clear();
    const view = render(<ChatView renderMarkdown={draw} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(view.container.querySelector(".message.user .message-body")!.textContent).toBe("Hola");
    expect(view.container.querySelector(".message.assistant .message-body")!.textContent).toBe(answer);
  });
});
