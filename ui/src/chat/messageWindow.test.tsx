import { act, fireEvent, render } from "@testing-library/react";
import { useLayoutEffect, useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeObserver } from "../testing/fakeIntersectionObserver";
import { stackLayout } from "../testing/stackedLayout";
import { MESSAGE_ESTIMATE_PX, WINDOW_STEP, useMessageWindow, type MessageWindow } from "./messageWindow";
import { useViewPlace } from "./viewPlace";

// A small layout: the block at its given height, each message 100 px.
const MESSAGE_PX = 100;
const laidOut = () => stackLayout((node) => (node.dataset.earlier !== undefined ? parseFloat(node.style.height) : MESSAGE_PX));

let view: MessageWindow;
/** The window's messages; the view keeps its place as the list does. */
function Conversation({ chat, count }: { chat: string; count: number }) {
  const list = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  view = useMessageWindow(list, history, chat, count);
  const { keep } = useViewPlace(list, history, chat, () => false);
  useLayoutEffect(keep, [view.first, keep]);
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
    laidOut();
    const page = render(<Conversation chat="c1" count={200} />);
    const list = page.container.querySelector<HTMLElement>(".messages")!;
    const articles = () => page.container.querySelectorAll("article");
    expect(articles().length).toBe(WINDOW_STEP);
    expect(articles()[0].id).toBe(`message-${200 - WINDOW_STEP}`);
    const block = page.container.querySelector<HTMLElement>("[data-earlier]")!;
    expect(block.style.height).toBe(`${(200 - WINDOW_STEP) * MESSAGE_ESTIMATE_PX}px`);

    // The person looks at message 140, the first in the page, just below the block.
    fireEvent.wheel(list, { deltaY: -100 });
    list.scrollTop = (200 - WINDOW_STEP) * MESSAGE_ESTIMATE_PX;
    fireEvent.scroll(list);
    const top = () => page.container.querySelector("#message-140")!.getBoundingClientRect().top;
    expect(top()).toBe(0);
    act(() => FakeObserver.made.at(-1)!.fire());
    expect(articles().length).toBe(2 * WINDOW_STEP);
    expect(top()).toBe(0);
    act(() => FakeObserver.made.at(-1)!.fire());
    act(() => FakeObserver.made.at(-1)!.fire());
    expect(articles().length).toBe(200);
    expect(page.container.querySelector("[data-earlier]")).toBeNull();
    expect(top()).toBe(0);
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
