import { act, fireEvent, render } from "@testing-library/react";
import { useLayoutEffect, useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { stubResizeObserver } from "../testing/resizeReports";
import { stackLayout } from "../testing/stackedLayout";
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

const messages = (from: number, to: number, height = 100): Item[] => Array.from({ length: to - from }, (_, offset) => ({ index: from + offset, height }));
const changed = (items: Item[], index: number, height: number): Item[] =>
  items.map((item) => (item.index === index ? { index, height, key: `again-${index}` } : item));

function shown(items: Item[], scrollTop: number) {
  stackLayout((node) => Number(node.dataset.height), 300);
  const view = render(<List items={items} />);
  const list = view.container.firstElementChild as HTMLElement;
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
    list.scrollTop += 250;
    fireEvent.scroll(list);
    const moved = top(22);
    heights.set(3, 500);
    act(() => report());
    expect(Math.abs(top(22) - moved)).toBeLessThan(0.5);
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
