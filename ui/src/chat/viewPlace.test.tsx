import { act, fireEvent, render } from "@testing-library/react";
import { useLayoutEffect, useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { stubResizeObserver } from "../testing/resizeReports";
import { stackLayout } from "../testing/stackedLayout";
import { useFollowBottom } from "./followBottom";
import { showInList } from "./showInList";
import { useViewPlace } from "./viewPlace";

/** An element of the list: a message (`index`) or the block of earlier messages, `height` px tall;
 * `key` changes when the message is drawn again as another element. */
type Item = { index?: number; height: number; key?: string };

function List({ items, following = false, chat = "c1" }: { items: Item[]; following?: boolean; chat?: string }) {
  const list = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  const { keep } = useViewPlace(list, history, chat, () => following);
  useLayoutEffect(keep, [items, keep]);
  return (
    <div ref={list} className="messages">
      <div ref={history}>
        {items.map((item) =>
          item.index === undefined ? (
            <div key="earlier" data-earlier="" data-height={item.height} />
          ) : (
            <article key={item.key ?? item.index} id={`message-${item.index}`} data-height={item.height} />
          ),
        )}
      </div>
    </div>
  );
}

/** The list as MessageList puts it together: following its bottom until the person leaves it, its
 * own moves told to the view's place. */
function Followed({ items }: { items: Item[] }) {
  const list = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  const follow = useFollowBottom(list, history, "c1", [items.length], false, () => place.moved());
  const place = useViewPlace(list, history, "c1", follow.following);
  useLayoutEffect(place.keep, [items, place.keep]);
  return (
    <div ref={list} className="messages">
      <div ref={history}>
        {items.map((item) => (
          <article key={item.key ?? item.index} id={`message-${item.index}`} data-height={item.height} />
        ))}
      </div>
    </div>
  );
}

const messages = (from: number, to: number, height = 100): Item[] => Array.from({ length: to - from }, (_, offset) => ({ index: from + offset, height }));
const changed = (items: Item[], index: number, height: number): Item[] =>
  items.map((item) => (item.index === index ? { index, height, key: `again-${index}` } : item));

function shown(items: Item[], scrollTop: number) {
  stackLayout((node) => Number(node.dataset.height), 300);
  const view = render(<List items={items} />);
  const list = view.container.firstElementChild as HTMLElement;
  fireEvent.wheel(list, { deltaY: scrollTop });
  list.scrollTop = scrollTop;
  fireEvent.scroll(list);
  return { view, list, top: (index: number) => view.container.querySelector(`#message-${index}`)!.getBoundingClientRect().top };
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("the view's place", () => {
  // Ten messages of 100 px, message 5 at the top of a 300 px view.
  const ten = messages(0, 10);
  it.each([
    ["a message above the view drawn taller: the view follows message 5", changed(ten, 2, 340), 740],
    ["a message above the view set aside shorter", changed(ten, 2, 60), 460],
    ["the message at the top drawn taller: its top stays", changed(ten, 5, 340), 500],
    ["a message in the view drawn taller: nothing moves", changed(ten, 6, 340), 500],
    ["a message below the view drawn: nothing moves", changed(ten, 9, 400), 500],
  ])("%s", (_name, after, scrollTop) => {
    const { view, list } = shown(ten, 500);
    view.rerender(<List items={after} />);
    expect(list.scrollTop).toBe(scrollTop);
  });

  it("keeps its message where it was when a change above pulls a view at the list's end in", () => {
    // The view at the end of the list, message 7 at its top; a message above drawn shorter, and the
    // engine pulling the scroll position in with the end: no one scrolled.
    const { view, list, top } = shown(ten, 700);
    list.scrollTop = 660;
    view.rerender(<List items={changed(ten, 2, 60)} />);
    expect(top(7)).toBe(0);
    expect(list.scrollTop).toBe(660);
  });

  it("stays on the message at its top as the block above gives way to earlier messages, each taller than counted", () => {
    const before = [{ height: 800 }, ...messages(5, 10)];
    const { view, list, top } = shown(before, 900);
    expect(top(6)).toBe(0);
    view.rerender(<List items={[{ height: 200 }, ...messages(2, 5, 150), ...messages(5, 10)]} />);
    expect(top(6)).toBe(0);
    expect(list.scrollTop).toBe(750);
  });

  it("takes the place the person scrolled to, catches changes it was not told of, and does not drift over fractions", () => {
    const heights = new Map<number, number>(Array.from({ length: 40 }, (_, index) => [index, 100.4]));
    const report = stubResizeObserver();
    stackLayout((node) => heights.get(Number(node.id.slice("message-".length)))!, 300);
    const view = render(<List items={messages(0, 40)} />);
    const list = view.container.firstElementChild as HTMLElement;
    const top = (index: number) => view.container.querySelector(`#message-${index}`)!.getBoundingClientRect().top;
    fireEvent.wheel(list, { deltaY: 2030 });
    list.scrollTop = 2030;
    fireEvent.scroll(list);
    const at = top(20);
    // Messages above the view grow by fractions of a pixel, one at a time, reported only as the
    // history's size changes.
    for (let index = 0; index < 20; ++index) {
      heights.set(index, 131.7);
      act(() => report());
      expect(Math.abs(top(20) - at), `after message ${index}`).toBeLessThan(0.5);
    }
    fireEvent.keyDown(list, { key: "PageDown" });
    list.scrollTop += 250;
    fireEvent.scroll(list);
    const moved = top(22);
    heights.set(3, 500);
    act(() => report());
    expect(Math.abs(top(22) - moved)).toBeLessThan(0.5);
  });

  // Message 2 drawn again 240 px taller above message 5, at the top of the view; then the engine
  // moves the scroll position 436 px up by itself, with the person's hand (or none) on the list just
  // before; then message 1, above everything in view, is drawn 100 px taller.
  const press = (list: HTMLElement) => fireEvent.pointerDown(list);
  it.each([
    ["no hand, the move seen as the list scrolls: back on message 5", () => {}, "scroll", 5],
    ["no hand, the move found at the history's next size change: back on message 5", () => {}, "report", 5],
    ["a key that does not scroll: back on message 5", (list: HTMLElement) => fireEvent.keyDown(list, { key: "a" }), "scroll", 5],
    ["a press let go before the move: back on message 5", (list: HTMLElement) => (press(list), fireEvent.pointerUp(window)), "scroll", 5],
    ["the wheel: the view stays where it went", (list: HTMLElement) => fireEvent.wheel(list, { deltaY: -436 }), "scroll", 2],
    ["a key that scrolls: the view stays where it went", (list: HTMLElement) => fireEvent.keyDown(list, { key: "PageUp" }), "report", 2],
    ["a press held on the scrollbar: the view stays where it went", press, "scroll", 2],
    [
      "a press that scrolled the list, let go as its glide goes on: the view stays where it went",
      (list: HTMLElement) => (press(list), fireEvent.scroll(list), fireEvent.pointerUp(window)),
      "scroll",
      2,
    ],
    ["a touch: the view stays where it went", (list: HTMLElement) => fireEvent.touchMove(list), "scroll", 2],
    ["the focus coming to a control in the list: the view stays where it went", (list: HTMLElement) => fireEvent.focusIn(list.querySelector("#message-3")!), "scroll", 2],
    ["the list itself focused: back on message 5", (list: HTMLElement) => fireEvent.focusIn(list), "scroll", 5],
  ] as const)("a scroll position moved while messages above are drawn again, %s", (_name, hand, noticed, anchor) => {
    let now = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    const report = stubResizeObserver();
    const { view, list, top } = shown(ten, 500);
    // The person's scrolling to message 5 is long over.
    now += 10_000;
    view.rerender(<List items={changed(ten, 2, 340)} />);
    expect(top(5)).toBe(0);
    hand(list);
    list.scrollTop -= 436;
    if (noticed === "scroll") fireEvent.scroll(list);
    else act(() => report());
    const at = top(anchor);
    view.rerender(<List items={changed(changed(ten, 2, 340), 1, 200)} />);
    expect(top(anchor)).toBe(at);
    expect(top(5)).toBe(anchor === 5 ? 0 : 436);
  });

  it("stays where the list brought a control asking to be shown, with no hand on the list", () => {
    let now = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    stackLayout((node) => Number(node.dataset.height), 300);
    const view = render(<Followed items={ten} />);
    const list = view.container.firstElementChild as HTMLElement;
    const top = (index: number) => view.container.querySelector(`#message-${index}`)!.getBoundingClientRect().top;
    fireEvent.wheel(list, { deltaY: -500 });
    list.scrollTop = 200;
    fireEvent.scroll(list);
    now += 10_000;
    // Message 8 asks to be shown: the list goes down to show it whole, 12 px above the view's end.
    showInList({ candidates: [view.container.querySelector("#message-8")!] });
    fireEvent.scroll(list);
    expect(top(8)).toBe(188);
    view.rerender(<Followed items={changed(ten, 1, 340)} />);
    expect(top(8)).toBe(188);
  });

  it("leaves a list that follows its bottom, and another chat's messages, to themselves", () => {
    const { view, list } = shown(messages(0, 10), 500);
    view.rerender(<List items={changed(messages(0, 10), 2, 340)} following />);
    expect(list.scrollTop).toBe(500);
    view.rerender(<List items={messages(0, 10)} />);
    view.rerender(<List items={changed(messages(0, 10), 1, 340)} chat="c2" />);
    expect(list.scrollTop).toBe(500);
  });
});
