import { act, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeObserver } from "../testing/fakeIntersectionObserver";
import { DeferredArticle, useDrawnMessages } from "./DeferredArticle";

/** A conversation of `count` messages, the last `eager` drawn at once. */
function Conversation({ chat, count, eager }: { chat: string; count: number; eager: number }) {
  const list = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  const isDrawn = useDrawnMessages(list, history, chat, count, eager);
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

afterEach(() => {
  vi.unstubAllGlobals();
  FakeObserver.made = [];
});

describe("useDrawnMessages", () => {
  it("holds earlier messages as plain text under their anchors until they come near, keeping the view's place", () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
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

    // Message 1 lies above the view: 100 px tall as a placeholder, 340 px once drawn.
    const list = view.container.querySelector<HTMLElement>(".messages")!;
    list.getBoundingClientRect = () => ({ top: 0, bottom: 600 }) as DOMRect;
    list.scrollTop = 1000;
    const placeholder = article(1);
    Object.defineProperty(placeholder, "offsetHeight", { get: () => 100 });
    placeholder.getBoundingClientRect = () => ({ top: -500, bottom: -400 }) as DOMRect;
    const drawnHeight = vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(340);
    act(() => observer.fire([placeholder]));
    drawnHeight.mockRestore();
    expect(article(1).querySelector(".drawn")!.textContent).toBe("c1 dibujado 1");
    expect(article(0).className).toBe("message assistant deferred");
    expect(list.scrollTop).toBe(1240);
    expect(observer.observed.has(placeholder)).toBe(false);
  });

  it.each([
    ["in view as it came near, above it once drawn: the view keeps its place", 100, 1500, 1740],
    ["above the view as it came near, in view once drawn: nothing moves", -500, 400, 400],
  ])("tells a message above the view as it is drawn, the list having scrolled meanwhile: %s", (_name, top, scrolled, after) => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const view = render(<Conversation chat="c1" count={6} eager={2} />);
    const list = view.container.querySelector<HTMLElement>(".messages")!;
    list.getBoundingClientRect = () => ({ top: 0, bottom: 600 }) as DOMRect;
    list.scrollTop = 1000;
    const placeholder = view.container.querySelector<HTMLElement>("#message-1")!;
    Object.defineProperty(placeholder, "offsetHeight", { get: () => 100 });
    placeholder.getBoundingClientRect = () => ({ top, bottom: top + 100 }) as DOMRect;
    const drawnHeight = vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(340);
    act(() => {
      FakeObserver.made.at(-1)!.fire([placeholder]);
      list.scrollTop = scrolled;
    });
    drawnHeight.mockRestore();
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
