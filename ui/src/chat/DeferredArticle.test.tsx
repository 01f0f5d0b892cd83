import { act, fireEvent, render } from "@testing-library/react";
import { useLayoutEffect, useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeObserver } from "../testing/fakeIntersectionObserver";
import { stackLayout } from "../testing/stackedLayout";
import { DeferredArticle, useDrawnMessages } from "./DeferredArticle";
import { useViewPlace } from "./viewPlace";

/** A conversation of `count` messages, the last `eager` drawn at once; its view keeps its place as
 * the list does. */
function Conversation({ chat, count, eager }: { chat: string; count: number; eager: number }) {
  const list = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  const isDrawn = useDrawnMessages(list, history, chat, count, eager);
  const { keep } = useViewPlace(list, history, chat, () => false);
  useLayoutEffect(keep, [isDrawn, keep]);
  return (
    <div ref={list} className="messages">
      <div ref={history}>
        {Array.from({ length: count }, (_, index) =>
          isDrawn(index) ? (
            <article key={index} id={`message-${index}`} className="message assistant">
              <p className="drawn">{`${chat} dibujado ${index}`}</p>
            </article>
          ) : (
            <DeferredArticle key={index} index={index} className="message assistant" label="KAVRO" text={`${chat} llano ${index}`} />
          ),
        )}
      </div>
    </div>
  );
}

/** Placeholders 100 px tall, drawn messages 340 px, seen through a 200 px view. */
const laidOut = () => stackLayout((node) => (node.dataset.deferred === undefined ? 340 : 100), 200);
/** The person scrolls the list to `top`, the wheel turned under the pointer. */
const scrollTo = (list: HTMLElement, top: number) => {
  fireEvent.wheel(list, { deltaY: top - list.scrollTop });
  list.scrollTop = top;
  fireEvent.scroll(list);
};

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  FakeObserver.made = [];
});

describe("useDrawnMessages", () => {
  it("holds earlier messages as plain text under their anchors until they come near, keeping the view's place", () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    laidOut();
    const view = render(<Conversation chat="c1" count={6} eager={2} />);
    const article = (index: number) => view.container.querySelector(`#message-${index}`)!;
    expect([...view.container.querySelectorAll("article")].map((node) => node.className)).toEqual([
      ...Array(4).fill("message assistant deferred"),
      "message assistant",
      "message assistant",
    ]);
    expect(article(1).textContent).toBe("KAVROc1 llano 1");
    const observer = FakeObserver.made.at(-1)!;
    expect(observer.observed.size).toBe(4);

    // Message 3 at the top of the view; message 1, above it, is drawn 240 px taller.
    const list = view.container.querySelector<HTMLElement>(".messages")!;
    scrollTo(list, 300);
    const placeholder = article(1);
    act(() => observer.fire([placeholder]));
    expect(article(1).querySelector(".drawn")!.textContent).toBe("c1 dibujado 1");
    expect(article(0).className).toBe("message assistant deferred");
    expect(list.scrollTop).toBe(540);
    expect(observer.observed.has(placeholder)).toBe(false);
  });

  it.each([
    ["in view as it came near, above it once drawn: the view keeps its place", 50, 400, 640],
    ["above the view as it came near, in view once drawn: nothing moves", 400, 50, 50],
  ])("tells a message above the view as it is drawn, the list having scrolled meanwhile: %s", (_name, top, scrolled, after) => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    laidOut();
    const view = render(<Conversation chat="c1" count={6} eager={2} />);
    const list = view.container.querySelector<HTMLElement>(".messages")!;
    scrollTo(list, top);
    act(() => {
      FakeObserver.made.at(-1)!.fire([view.container.querySelector("#message-1")!]);
      scrollTo(list, scrolled);
    });
    expect(view.container.querySelector("#message-1 .drawn")).not.toBeNull();
    expect(list.scrollTop).toBe(after);
  });

  it("keeps drawn messages drawn as more arrive, and starts again for another chat", () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const view = render(<Conversation chat="c1" count={4} eager={2} />);
    const drawn = () => [...view.container.querySelectorAll(".drawn")].map((node) => node.textContent);
    expect(drawn()).toEqual(["c1 dibujado 2", "c1 dibujado 3"]);
    view.rerender(<Conversation chat="c1" count={7} eager={2} />);
    expect(drawn()).toEqual(["c1 dibujado 2", "c1 dibujado 3", "c1 dibujado 4", "c1 dibujado 5", "c1 dibujado 6"]);
    view.rerender(<Conversation chat="c2" count={5} eager={2} />);
    expect(drawn()).toEqual(["c2 dibujado 3", "c2 dibujado 4"]);
    expect(FakeObserver.made.at(-1)!.observed.size).toBe(3);
  });

  it("draws everything where the page cannot observe", () => {
    const view = render(<Conversation chat="c1" count={3} eager={1} />);
    expect(view.container.querySelectorAll(".drawn").length).toBe(3);
  });
});
