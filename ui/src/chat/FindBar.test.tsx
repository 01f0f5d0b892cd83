import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { drawEveryShownElement } from "../testing/drawnLayout";
import type { SeenCall } from "../testing/fakeInvoke";
import type { FoundMessage, SearchAnswer } from "../searchCalls";

type Pending = { args: Record<string, unknown>; resolve: (answer: SearchAnswer) => void };
const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], searches: [] as Pending[], selected: "c1" }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    if (cmd === "vertex_search") return new Promise((resolve) => bridge.searches.push({ args, resolve }));
    if (cmd === "vertex_manage" && args.action === "select") bridge.selected = String(args.id);
    const messages = Array.from({ length: 12 }, (_, index) => ({ role: index % 2 ? "assistant" : "user", content: `obra ${index}` }));
    const snapshot = {
      conversations: [
        { id: "c1", name: "Obra", messages },
        { id: "c2", name: "Otra", messages: messages.slice(0, 2) },
      ],
      selected: bridge.selected,
      consent: true,
    };
    if (cmd === "vertex_changes" || cmd === "vertex_manage") return Promise.resolve(snapshot);
    return Promise.resolve(cmd === "vertex_running" ? [] : null);
  }),
}));

import { loadTexts } from "../texts";
import { setCatalogueLanguage } from "../i18n";
import { SEARCH_DELAY_MS } from "../searchCalls";
import { resetChatPin, useChatStore } from "../stores/chat";
import { ChatView } from "./ChatView";
import { FIND_LIMIT, findCount, inChatOrder, steppedMatch } from "./findInChat";
import { useFoundMarks } from "./foundMarks";

const draw = (text: string) => <p className="md">{text}</p>;
const found = (index: number): FoundMessage => ({
  chat: "c1",
  name: "Obra",
  archived: false,
  index,
  time: null,
  snippet: [{ text: `obra ${index}`, marked: true }],
  marks: [`obra ${index}`],
});

async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}
const ctrlF = (target: Element) => {
  const event = new KeyboardEvent("keydown", { key: "f", code: "KeyF", ctrlKey: true, bubbles: true, cancelable: true });
  act(() => {
    target.dispatchEvent(event);
  });
  return event.defaultPrevented;
};
const field = () => screen.queryByRole("textbox", { name: "Buscar en este chat" }) as HTMLInputElement | null;
const count = () => document.querySelector(".find-count")?.textContent;
const markedIndex = () => useFoundMarks.getState().mark?.index;
async function find(text: string, answer: FoundMessage[]) {
  fireEvent.change(field()!, { target: { value: text } });
  await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
  bridge.searches.at(-1)!.resolve({ chats: [], messages: answer, more: false });
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  drawEveryShownElement();
  bridge.calls = [];
  bridge.searches = [];
  bridge.selected = "c1";
  resetChatPin(undefined);
  useChatStore.setState({ data: undefined, error: "" });
  useFoundMarks.setState({ mark: undefined });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the find bar", () => {
  it("opens with Ctrl+F, counts the chat's matches from the newest, steps round them and closes giving the focus back", async () => {
    render(<ChatView renderMarkdown={draw} />);
    await settle();
    const composer = screen.getByLabelText("Mensaje");
    composer.focus();
    expect(ctrlF(composer)).toBe(true);
    expect(document.activeElement).toBe(field());

    // The back-end answers newest first; the bar counts them down the chat and starts at the newest.
    await find("obra", [found(9), found(4), found(1)]);
    expect(bridge.searches.map((search) => search.args)).toEqual([{ query: "obra", chat: "c1", limit: FIND_LIMIT }]);
    expect([count(), markedIndex()]).toEqual(["3 de 3", 9]);
    expect(useFoundMarks.getState().mark).toMatchObject({ chat: "c1", marks: ["obra 9"], lasting: true, focus: false });

    const steps: Array<[string, boolean, string, number]> = [
      ["Enter", false, "1 de 3", 1],
      ["Enter", false, "2 de 3", 4],
      ["Enter", true, "1 de 3", 1],
      ["Enter", true, "3 de 3", 9],
    ];
    for (const [key, shiftKey, shown, index] of steps) {
      fireEvent.keyDown(field()!, { key, shiftKey });
      expect({ key, shiftKey, count: count(), index: markedIndex() }).toEqual({ key, shiftKey, count: shown, index });
    }
    fireEvent.click(screen.getByRole("button", { name: "Coincidencia siguiente" }));
    expect([count(), markedIndex()]).toEqual(["1 de 3", 1]);
    fireEvent.click(screen.getByRole("button", { name: "Coincidencia anterior" }));
    expect([count(), markedIndex()]).toEqual(["3 de 3", 9]);

    // Ctrl+F again while open: the field's text selected, in the one bar.
    composer.focus();
    ctrlF(composer);
    expect(document.activeElement).toBe(field());
    expect([field()!.selectionStart, field()!.selectionEnd]).toEqual([0, 4]);
    expect(screen.getAllByRole("search")).toHaveLength(1);

    fireEvent.keyDown(field()!, { key: "Escape" });
    await settle();
    expect(field()).toBeNull();
    expect(useFoundMarks.getState().mark).toBeUndefined();
    expect(document.activeElement).toBe(composer);
  });

  it("says when nothing matches, shows nothing for text without words, and uses only the latest text's answer", async () => {
    render(<ChatView renderMarkdown={draw} />);
    await settle();
    ctrlF(document.body);
    await find("nada", []);
    expect(count()).toBe("Sin resultados");
    expect((screen.getByRole("button", { name: "Coincidencia siguiente" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(field()!, { key: "Enter" });
    expect(markedIndex()).toBeUndefined();

    await find("obra", [found(3)]);
    expect([count(), markedIndex()]).toEqual(["1 de 1", 3]);
    fireEvent.change(field()!, { target: { value: " ¡! " } });
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
    expect([count(), markedIndex(), bridge.searches.length]).toEqual(["", undefined, 2]);

    fireEvent.change(field()!, { target: { value: "obr" } });
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
    fireEvent.change(field()!, { target: { value: "obra" } });
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
    bridge.searches[3].resolve({ chats: [], messages: [found(7), found(5)], more: false });
    await settle();
    bridge.searches[2].resolve({ chats: [], messages: [found(1)], more: false });
    await settle();
    expect([count(), markedIndex()]).toEqual(["2 de 2", 7]);
  });

  it("closes as another chat is shown, leaving that chat's marks alone", async () => {
    render(<ChatView renderMarkdown={draw} />);
    await settle();
    ctrlF(document.body);
    await find("obra", [found(3)]);
    // A result of the chat list's search, in the other chat.
    act(() => useFoundMarks.setState({ mark: { chat: "c2", index: 1, marks: ["obra"], serial: 99, focus: true, lasting: false } }));
    await act(() => useChatStore.getState().manage("select", "c2", ""));
    await settle();
    expect(field()).toBeNull();
    expect(useFoundMarks.getState().mark).toMatchObject({ chat: "c2", index: 1 });
  });
});

describe("the find bar's rules", () => {
  it("orders the matches down the chat and steps round them", () => {
    expect(inChatOrder([found(9), found(1), found(4)]).map((match) => match.index)).toEqual([1, 4, 9]);
    expect([steppedMatch(2, 1, 3), steppedMatch(0, -1, 3), steppedMatch(0, 1, 1)]).toEqual([0, 2, 0]);
  });

  it.each([
    ["es", "1234 de 2000"],
    ["en", "1,234 of 2,000"],
    ["pt-BR", "1.234 de 2.000"],
  ] as const)("writes the count in %s", (locale, expected) => {
    loadTexts();
    setCatalogueLanguage(locale);
    try {
      expect(findCount({ matches: Array.from({ length: 2000 }), current: 1233 })).toBe(expected);
    } finally {
      setCatalogueLanguage("es");
    }
  });
});
