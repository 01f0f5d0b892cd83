import { act, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeObserver } from "../testing/fakeIntersectionObserver";
import { MESSAGE_ESTIMATE_PX, WINDOW_STEP, useMessageWindow, type MessageWindow } from "./messageWindow";

// A small layout: the list's children stacked, the block at its given height, each message 100 px.
const MESSAGE_PX = 100;
function laidOut(list: HTMLElement) {
  const history = list.firstElementChild as HTMLElement;
  const tops = new Map<Element, number>();
  let at = 0;
  for (const child of history.children) {
    tops.set(child, at);
    at += child instanceof HTMLElement && child.dataset.earlier !== undefined ? parseFloat(child.style.height) : MESSAGE_PX;
  }
  return tops;
}

let view: MessageWindow;
function Conversation({ chat, count }: { chat: string; count: number }) {
  const list = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  view = useMessageWindow(list, history, chat, count);
  return (
    <div ref={list} className="messages">
      <div ref={history}>
        {view.first > 0 && <div data-earlier="" style={{ height: view.blockHeight }} />}
        {Array.from({ length: count - view.first }, (_, offset) => (
          <article key={view.first + offset} id={`message-${view.first + offset}`}>{`${chat} ${view.first + offset}`}</article>
        ))}
      </div>
    </div>
  );
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  FakeObserver.made = [];
});

describe("useMessageWindow", () => {
  it("puts the latest messages in the page and earlier ones a step at a time, the view keeping its place", () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const page = render(<Conversation chat="c1" count={200} />);
    const list = page.container.querySelector<HTMLElement>(".messages")!;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const top = this === list ? 0 : (laidOut(list).get(this) ?? 0) - list.scrollTop;
      return { top, bottom: top + MESSAGE_PX } as DOMRect;
    });
    const articles = () => page.container.querySelectorAll("article");
    expect(articles().length).toBe(WINDOW_STEP);
    expect(articles()[0].id).toBe(`message-${200 - WINDOW_STEP}`);
    const block = page.container.querySelector<HTMLElement>("[data-earlier]")!;
    expect(block.style.height).toBe(`${(200 - WINDOW_STEP) * MESSAGE_ESTIMATE_PX}px`);

    // The person looks at message 140, the first in the page, just below the block.
    list.scrollTop = (200 - WINDOW_STEP) * MESSAGE_ESTIMATE_PX;
    const before = list.scrollTop - laidOut(list).get(page.container.querySelector("#message-140")!)!;
    act(() => FakeObserver.made.at(-1)!.fire());
    expect(articles().length).toBe(2 * WINDOW_STEP);
    expect(list.scrollTop - laidOut(list).get(page.container.querySelector("#message-140")!)!).toBe(before);
    act(() => FakeObserver.made.at(-1)!.fire());
    act(() => FakeObserver.made.at(-1)!.fire());
    expect(articles().length).toBe(200);
    expect(page.container.querySelector("[data-earlier]")).toBeNull();
    expect(list.scrollTop - laidOut(list).get(page.container.querySelector("#message-140")!)!).toBe(before);
  });

  it("brings a message before the window into the page before going to it, and starts again for another chat or a cut one", () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const page = render(<Conversation chat="c1" count={300} />);
    const reached: Array<string | undefined> = [];
    act(() => view.reveal(5, () => reached.push(page.container.querySelector("#message-5")?.textContent ?? undefined)));
    expect(reached).toEqual(["c1 5"]);
    expect(page.container.querySelectorAll("article").length).toBe(295);
    act(() => view.reveal(250, () => reached.push("ya estaba")));
    expect(reached).toEqual(["c1 5", "ya estaba"]);
    page.rerender(<Conversation chat="c1" count={301} />);
    expect(page.container.querySelectorAll("article").length).toBe(296);
    page.rerender(<Conversation chat="c2" count={100} />);
    expect(page.container.querySelector("article")!.textContent).toBe(`c2 ${100 - WINDOW_STEP}`);
    // Its messages cut below the window: the page holds what is left.
    page.rerender(<Conversation chat="c2" count={30} />);
    expect(page.container.querySelectorAll("article").length).toBe(30);
  });

  it("puts every message in the page where the page cannot observe", () => {
    const page = render(<Conversation chat="c1" count={150} />);
    expect(page.container.querySelectorAll("article").length).toBe(150);
    expect(page.container.querySelector("[data-earlier]")).toBeNull();
  });
});
