import { act, render } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DeferredArticle } from "./DeferredArticle";

/** An observer the test fires, as the web view does when a message comes near the view. */
class FakeObserver {
  static made: FakeObserver[] = [];
  constructor(readonly callback: (entries: Array<{ isIntersecting: boolean }>) => void) {
    FakeObserver.made.push(this);
  }
  observe() {}
  disconnect() {}
  fire() {
    this.callback([{ isIntersecting: true }]);
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  FakeObserver.made = [];
});

describe("DeferredArticle", () => {
  it("holds the plain text under the message's anchor until it comes near, and keeps the view's place when it grows above it", () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const scroller = createRef<HTMLDivElement>();
    const view = render(
      <div ref={scroller}>
        <DeferredArticle id="message-3" className="message assistant" eager={false} scroller={scroller} placeholder={<p>texto llano</p>}>
          <p className="drawn">texto dibujado</p>
        </DeferredArticle>
      </div>,
    );
    const article = view.container.querySelector("#message-3")!;
    expect(article.className).toBe("message assistant deferred");
    expect(article.textContent).toBe("texto llano");

    // Above the view: 100 px tall before, 340 px once drawn.
    let height = 100;
    Object.defineProperty(article, "offsetHeight", { get: () => height });
    article.getBoundingClientRect = () => ({ top: -500, bottom: -400 }) as DOMRect;
    scroller.current!.getBoundingClientRect = () => ({ top: 0, bottom: 600 }) as DOMRect;
    scroller.current!.scrollTop = 1000;
    act(() => {
      height = 100;
      FakeObserver.made[0].fire();
      height = 340;
    });
    expect(article.className).toBe("message assistant");
    expect(article.querySelector(".drawn")!.textContent).toBe("texto dibujado");
    expect(scroller.current!.scrollTop).toBe(1240);
  });

  it("draws the latest messages at once", () => {
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    const scroller = createRef<HTMLDivElement>();
    const view = render(
      <DeferredArticle id="message-9" className="message user" eager scroller={scroller} placeholder="llano">
        dibujado
      </DeferredArticle>,
    );
    expect(view.container.textContent).toBe("dibujado");
  });
});
