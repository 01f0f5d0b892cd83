import { act, fireEvent, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { stubResizeObserver } from "../testing/resizeReports";
import { requestFollow, useFollowBottom, type FollowBottom } from "./followBottom";

let follow: FollowBottom;
function List({ chat, count, resting = false }: { chat: string; count: number; resting?: boolean }) {
  const list = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  follow = useFollowBottom(list, history, chat, [count], resting);
  return (
    <div data-testid="list" ref={list}>
      <div ref={history} data-testid="history">
        {Array.from({ length: count }, (_, index) => (
          <p key={index}>{index}</p>
        ))}
        <details data-testid="section">
          <summary>Proceso</summary>
        </details>
        <button type="button">Copiar</button>
      </div>
    </div>
  );
}

const frame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

/** A list 1,000 px tall shown through a 300 px box. */
function measured(node: HTMLElement) {
  Object.defineProperty(node, "scrollHeight", { configurable: true, get: () => 1000 });
  Object.defineProperty(node, "clientHeight", { configurable: true, get: () => 300 });
  return node;
}

describe("following the bottom", () => {
  it("scrolls to the bottom as messages arrive until the wheel turns up, and again once back near it", async () => {
    const view = render(<List chat="c1" count={1} />);
    const list = measured(view.getByTestId("list"));
    view.rerender(<List chat="c1" count={2} />);
    await frame();
    expect(list.scrollTop).toBe(1000);

    fireEvent.wheel(list, { deltaY: -40 });
    list.scrollTop = 400;
    fireEvent.scroll(list);
    view.rerender(<List chat="c1" count={3} />);
    await frame();
    expect(list.scrollTop).toBe(400);

    list.scrollTop = 650; // 50 px from the bottom
    fireEvent.scroll(list);
    view.rerender(<List chat="c1" count={4} />);
    await frame();
    expect(list.scrollTop).toBe(1000);
  });

  it("stops on the keys that move up, resumes on End and on a new send", async () => {
    const view = render(<List chat="c1" count={1} />);
    const list = measured(view.getByTestId("list"));
    let count = 1;
    for (const key of ["Home", "PageUp", "ArrowUp"]) {
      fireEvent.keyDown(list, { key });
      list.scrollTop = 0;
      count += 1;
      view.rerender(<List chat="c1" count={count} />);
      await frame();
      expect(list.scrollTop, key).toBe(0);
      fireEvent.keyDown(list, { key: "End" });
    }
    fireEvent.keyDown(list, { key: "Home" });
    list.scrollTop = 0;
    act(() => requestFollow("c1"));
    await frame();
    expect(list.scrollTop).toBe(1000);
  });

  it("stops for a section the person opens from its summary, not for one the page opens just after a press elsewhere", () => {
    const view = render(<List chat="c1" count={2} />);
    measured(view.getByTestId("list"));
    const section = view.getByTestId("section") as HTMLDetailsElement;
    const openAfterPressOn = (pressed: Element) => {
      fireEvent.pointerDown(pressed);
      fireEvent.pointerUp(pressed);
      section.open = true;
      fireEvent(section, new Event("toggle"));
      section.open = false;
    };
    openAfterPressOn(view.getByText("Copiar"));
    expect(follow.following()).toBe(true);
    openAfterPressOn(view.getByText("Proceso"));
    expect(follow.following()).toBe(false);
  });

  it("a scroll far from the bottom without a gesture of the person keeps following", async () => {
    const view = render(<List chat="c1" count={1} />);
    const list = measured(view.getByTestId("list"));
    list.scrollTop = 100;
    fireEvent.scroll(list);
    view.rerender(<List chat="c1" count={2} />);
    await frame();
    expect(list.scrollTop).toBe(1000);
  });

  // A message redrawn whole, its content short for a moment, pulls the list up far or by a line.
  it.each([
    ["far", 76],
    ["by a line", 676],
  ])("puts the list back at its bottom when the page, not the person, moves it away while following: %s", async (_how, moved) => {
    const view = render(<List chat="c1" count={1} />);
    const list = measured(view.getByTestId("list"));
    await frame();
    list.scrollTop = moved;
    fireEvent.scroll(list);
    await frame();
    expect(list.scrollTop).toBe(1000);

    fireEvent.pointerDown(list);
    list.scrollTop = moved;
    fireEvent.scroll(list);
    await frame();
    expect(list.scrollTop).toBe(moved);
  });

  it("takes a press that is over (a button clicked in the list) for no scroll of the person's", async () => {
    const view = render(<List chat="c1" count={1} />);
    const list = measured(view.getByTestId("list"));
    await frame();
    fireEvent.pointerDown(list);
    fireEvent.pointerUp(window);
    list.scrollTop = 676; // a message redrawn whole just after the press
    fireEvent.scroll(list);
    await frame();
    expect(list.scrollTop).toBe(1000);
  });

  it("puts a followed list back at its bottom as a change moves it, before the next frame", async () => {
    const view = render(<List chat="c1" count={1} />);
    const list = measured(view.getByTestId("list"));
    await frame();
    list.scrollTop = 676; // laid out between a message's old content going and its new coming
    await act(async () => view.rerender(<List chat="c1" count={2} />));
    expect(list.scrollTop).toBe(1000);
  });

  it.each([
    { how: "the keyboard's focus above the view", top: -120, keyboard: true, brought: true },
    { how: "the keyboard's focus partly below the view", top: 290, keyboard: true, brought: true },
    { how: "the keyboard's focus in the view", top: 150, keyboard: true, brought: false },
    { how: "a press on it above the view", top: -20, keyboard: false, brought: false },
  ])("a control taking $how: brought into view and no longer followed, or left as it is", async ({ top, keyboard, brought }) => {
    const view = render(<List chat="c1" count={1} />);
    const list = measured(view.getByTestId("list"));
    const control = view.getByRole("button", { name: "Copiar" });
    list.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: 0, width: 600, height: 300 });
    control.getBoundingClientRect = () => DOMRect.fromRect({ x: 10, y: top, width: 30, height: 30 });
    const reveal = vi.fn();
    control.scrollIntoView = reveal;
    await frame();
    if (keyboard) fireEvent.keyDown(document.body, { key: "Tab" });
    else fireEvent.mouseDown(control);
    act(() => control.focus());
    expect(reveal.mock.calls).toEqual(brought ? [[{ block: "center" }]] : []);
    // Where the engine or the reveal moved the list, far from its bottom.
    list.scrollTop = 300;
    fireEvent.scroll(list);
    view.rerender(<List chat="c1" count={2} />);
    await frame();
    expect(list.scrollTop).toBe(brought ? 300 : 1000);
  });

  it("stays off while a jump that stopped it scrolls near the bottom, and starts again on a later scroll there", async () => {
    const view = render(<List chat="c1" count={1} />);
    const list = measured(view.getByTestId("list"));
    await frame();
    let jumping = true;
    follow.stop(() => jumping);
    expect(follow.following()).toBe(false);
    list.scrollTop = 660; // the jump's first frame, 40 px from the bottom
    fireEvent.scroll(list);
    view.rerender(<List chat="c1" count={2} />);
    await frame();
    expect(follow.following()).toBe(false);
    expect(list.scrollTop).toBe(660);

    jumping = false;
    list.scrollTop = 690;
    fireEvent.scroll(list);
    expect(follow.following()).toBe(true);
  });

  it("keeps an empty chat's welcome at its top, and follows the bottom once the chat has messages", async () => {
    const view = render(<List chat="c1" count={0} resting />);
    const list = measured(view.getByTestId("list"));
    list.scrollTop = 700; // left there by the chat shown before
    act(() => requestFollow("c1"));
    await frame();
    expect(list.scrollTop).toBe(0);
    view.rerender(<List chat="c1" count={1} />);
    await frame();
    expect(list.scrollTop).toBe(1000);
  });

  describe("when the history's box changes size", () => {
    afterEach(() => vi.unstubAllGlobals());

    it("scrolls to the bottom when the list's own box shrinks or the history grows, each reported alone", () => {
      const resized = stubResizeObserver();
      const view = render(<List chat="c1" count={1} />);
      const list = measured(view.getByTestId("list"));
      for (const box of [list, view.getByTestId("history")]) {
        list.scrollTop = 0;
        resized(box);
        expect(list.scrollTop, box.dataset.testid).toBe(1000);
      }
    });

    it("scrolls to the bottom in the frame that reports it, and no longer once the wheel turned up", () => {
      const resized = stubResizeObserver();
      const view = render(<List chat="c1" count={1} />);
      const list = measured(view.getByTestId("list"));
      list.scrollTop = 0;
      resized();
      expect(list.scrollTop).toBe(1000);

      fireEvent.wheel(list, { deltaY: -40 });
      list.scrollTop = 400;
      resized();
      expect(list.scrollTop).toBe(400);
    });
  });
});
