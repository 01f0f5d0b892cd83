import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeObserver } from "../testing/fakeIntersectionObserver";
import { stackLayout } from "../testing/stackedLayout";

// A chat of 150 messages (the page first holds its last 60, so the early ones are more than a step
// of the page's window away), mostly the person's and the answers' in turn; 10 and 11 are two answers
// in a row, drawn as one article under the later one's index.
const COUNT = 150;
const store = vi.hoisted(() => ({ selected: "long" }));
const content = (index: number) =>
  index === 5 ? "La Producción subió; la producción de marzo también." : index === 10 ? "Primera parte: Producción" : `mensaje ${index}`;
const role = (index: number) => ([5, 9].includes(index) ? "user" : index === 10 || index % 2 === 1 ? "assistant" : "user");
const messages = Array.from({ length: COUNT }, (_, index) => ({ role: role(index), content: content(index) }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke(async (cmd, args) => {
    if (cmd === "vertex_manage" && args.action === "select") store.selected = String(args.id);
    const snapshot = {
      conversations: [
        { id: "long", name: "Largo", messages },
        { id: "other", name: "Otro", messages: [{ role: "user", content: "hola" }] },
      ],
      selected: store.selected,
      consent: true,
    };
    if (cmd === "vertex_changes" || cmd === "vertex_manage") return structuredClone(snapshot);
    return cmd === "vertex_running" ? [] : null;
  }),
}));

import type { MessageRole } from "../contract/backend";
import { resetChatPin, useChatStore } from "../stores/chat";
import { ChatView } from "./ChatView";
import { FOUND_HIGHLIGHT, drawnIndex, markRanges, showFound, useFoundMarks } from "./foundMarks";

const VIEW = 600;
const draw = (text: string) => <p className="md">{text}</p>;

/** The engine's highlights, as the page's code sees them. */
class FakeHighlight {
  ranges: Range[];
  constructor(...ranges: Range[]) {
    this.ranges = ranges;
  }
}
let highlights: Map<string, FakeHighlight>;
const marked = () => (highlights.get(FOUND_HIGHLIGHT)?.ranges ?? []).map((range) => ({ text: range.toString(), in: range.startContainer.parentElement?.closest("article")?.id }));

async function frames(count = 1) {
  for (let i = 0; i < count; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(16);
    });
  }
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("IntersectionObserver", FakeObserver);
  highlights = new Map();
  vi.stubGlobal("CSS", { highlights });
  vi.stubGlobal("Highlight", FakeHighlight);
  stackLayout(() => 150, VIEW);
  store.selected = "long";
  resetChatPin(undefined);
  useChatStore.setState({ data: undefined, error: "" });
  useFoundMarks.setState({ mark: undefined });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  FakeObserver.made = [];
});

/** A placeholder comes near the view: its message is drawn in full. */
const drawInFull = (placeholder: HTMLElement) =>
  act(() => {
    for (const observer of FakeObserver.made) if (observer.observed.has(placeholder)) observer.fire([placeholder]);
  });

async function open() {
  const view = render(<ChatView renderMarkdown={draw} />);
  await frames(2);
  const list = view.container.querySelector<HTMLElement>(".messages")!;
  return { view, list, article: (index: number) => view.container.querySelector<HTMLElement>(`#message-${index}`) };
}

describe("a message found, in the chat view", () => {
  it("is brought into the page and into view from far back, marked, and marked again when drawn in full", async () => {
    const { list, article } = await open();
    expect(article(5)).toBeNull();

    act(() => showFound("long", 5, ["Producción", "producción"], { focus: true }));
    await frames(40);
    expect(article(5)?.getBoundingClientRect().top).toBe(0);
    expect(document.activeElement).toBe(list);
    expect(marked()).toEqual([
      { text: "Producción", in: "message-5" },
      { text: "producción", in: "message-5" },
    ]);

    // The placeholder drawn in full is another element: the marks follow it.
    const placeholder = article(5)!;
    expect(placeholder.dataset.deferred).toBe("5");
    drawInFull(placeholder);
    await frames(1);
    expect(article(5)).not.toBe(placeholder);
    expect(article(5)!.dataset.deferred).toBeUndefined();
    expect(marked()).toEqual([
      { text: "Producción", in: "message-5" },
      { text: "producción", in: "message-5" },
    ]);
  });

  it("of an answer drawn together with the next one is sought in that article", async () => {
    const { article } = await open();
    act(() => showFound("long", 10, ["Producción"]));
    await frames(40);
    expect(article(10)).toBeNull();
    expect(article(11)?.getBoundingClientRect().top).toBe(0);
    // The earlier answer's text is drawn with the later one's once the article is drawn in full.
    drawInFull(article(11)!);
    await frames(1);
    expect(marked()).toEqual([{ text: "Producción", in: "message-11" }]);
  });

  it.each([
    ["the wheel in the list", (list: HTMLElement) => fireEvent.wheel(list)],
    ["a key in the list", (list: HTMLElement) => fireEvent.keyDown(list, { key: "ArrowDown" })],
    ["a press in the list", (list: HTMLElement) => fireEvent.pointerDown(list)],
    ["typing in the message box", () => fireEvent.input(document.querySelector(".composer textarea")!, { target: { value: "a" } })],
    ["another chat shown", () => useChatStore.getState().manage("select", "other", "")],
  ])("loses its marks with %s; the find bar's stay", async (_case, act_) => {
    const { list } = await open();
    for (const lasting of [false, true]) {
      act(() => showFound("long", 5, ["Producción"], { lasting }));
      await frames(40);
      expect(marked()).toHaveLength(1);
      await act(async () => {
        await act_(list);
      });
      await frames(1);
      const gone = !lasting || _case === "another chat shown";
      expect({ lasting, marked: marked().length, kept: useFoundMarks.getState().mark !== undefined }).toEqual({ lasting, marked: gone ? 0 : 1, kept: !gone });
      if (_case === "another chat shown") return;
    }
  });

  it("waits for its chat to be shown", async () => {
    store.selected = "other";
    const { article } = await open();
    act(() => showFound("long", 5, ["Producción"], { focus: true }));
    await frames(2);
    expect(useFoundMarks.getState().mark).toBeDefined();
    await act(() => useChatStore.getState().manage("select", "long", ""));
    await frames(40);
    expect(article(5)?.getBoundingClientRect().top).toBe(0);
    expect(marked()).toEqual([{ text: "Producción", in: "message-5" }]);
  });
});

describe("where a found message's words are", () => {
  it("finds each stretch as written in the message's own text, not in its label or controls", () => {
    const article = document.createElement("article");
    article.innerHTML =
      '<span class="message-label">Tú</span><div class="message-body"><p>Obra <strong>Producción</strong> y producción; Producción</p></div><button>Producción</button>';
    const ranges = markRanges(article, ["Producción", "Tú", ""]);
    expect(ranges.map((range) => [range.toString(), range.startContainer.parentElement!.tagName])).toEqual([
      ["Producción", "STRONG"],
      ["Producción", "P"],
    ]);
    expect(markRanges(null, ["x"])).toEqual([]);
  });

  it.each<[MessageRole[], number[]]>([
    // user, answer, answer, user: the two answers are drawn as the later one
    [["user", "assistant", "assistant", "user"], [0, 2, 2, 3]],
    [["assistant", "assistant", "assistant"], [2, 2, 2]],
    [["user", "user"], [0, 1]],
  ])("draws messages %j under the indices %j", (roles, expected) => {
    const list = roles.map((role) => ({ role, content: "x" }));
    expect(list.map((_, index) => drawnIndex(list, index))).toEqual(expected);
  });
});
