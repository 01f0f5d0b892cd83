import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A chat of 60 messages whose store answers, as the real bridge does, with a new copy each time.
const chat = vi.hoisted(() => ({
  messages: Array.from({ length: 60 }, (_, index) => ({ role: index % 2 ? "assistant" : "user", content: `mensaje ${index}` }) as Record<string, unknown>),
}));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke(async (cmd, args) => {
    if (cmd === "vertex_manage" && args.action === "feedback") {
      const { index, vote } = JSON.parse(String(args.value)) as { index: number; vote: string };
      chat.messages[index] = { ...chat.messages[index], feedback: vote === "none" ? null : { vote } };
    }
    const snapshot = { conversations: [{ id: "c1", name: "Largo", messages: chat.messages }], selected: "c1", consent: true };
    if (cmd === "vertex_changes" || cmd === "vertex_manage") return structuredClone(snapshot);
    return cmd === "vertex_running" ? [] : null;
  }),
}));

import { resetChatPin, useChatStore } from "../stores/chat";
import { ChatView } from "./ChatView";

describe("the message list of a long chat", () => {
  let drawn: string[] = [];
  const draw = (text: string) => {
    drawn.push(text);
    return <p className="md">{text}</p>;
  };
  beforeEach(() => {
    vi.useFakeTimers();
    resetChatPin(undefined);
    useChatStore.setState({ data: undefined, error: "" });
  });
  afterEach(() => vi.useRealTimers());

  const settle = () =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });

  it("draws again only the message a change concerns: none for a key typed or the same store again, the rated one for a rating", async () => {
    const view = render(<ChatView renderMarkdown={draw} />);
    await settle();
    expect(new Set(drawn).size).toBe(30);

    drawn = [];
    const box = view.getByLabelText("Mensaje") as HTMLTextAreaElement;
    for (const text of ["H", "Ho", "Hol"]) fireEvent.change(box, { target: { value: text } });
    await settle();
    expect({ typed: box.value, drawn }).toEqual({ typed: "Hol", drawn: [] });

    await act(() => useChatStore.getState().refresh());
    expect(drawn).toEqual([]);

    const likes = view.getAllByLabelText("Me gusta; valoración local");
    fireEvent.click(likes[likes.length - 1]);
    await settle();
    expect(likes[likes.length - 1].getAttribute("aria-pressed")).toBe("true");
    expect(new Set(drawn)).toEqual(new Set(["mensaje 59"]));
  });
});
