import { act, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { stubResizeObserver } from "../testing/resizeReports";
import { stackLayout } from "../testing/stackedLayout";
import { useFollowBottom } from "./followBottom";
import { useWaitingEnd } from "./waitingEnd";

/** The question, the turn's work log `log` px tall, and two cards when `waiting`. */
function List({ log, waiting }: { log: number; waiting: boolean }) {
  const list = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  const follow = useFollowBottom(list, history, "c1", [waiting]);
  useWaitingEnd(list, history, "c1", waiting, follow.following);
  return (
    <div ref={list} className="messages">
      <div ref={history}>
        <article data-height={100}>question</article>
        <article data-height={log}>log</article>
        {waiting && <section data-height={150}>uno.txt</section>}
        {waiting && <section data-height={150}>dos.txt</section>}
      </div>
    </div>
  );
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const layout = (view: number) => stackLayout((node) => Number(node.dataset.height), view);

describe("the end of a list whose content fits, while approval cards wait there", () => {
  // A 600 px view: the question, a log of 100 px and the two cards leave 100 px free.
  it.each([
    ["the log grows and the content still fits: the cards stay", true, 150, { dos: 350, question: -50 }],
    ["the log grows past the view: the cards stay, the question goes up out of it", true, 400, { dos: 350, question: -300 }],
    ["nothing waits: the conversation reads from its top as the log grows", false, 400, { dos: null, question: 0 }],
  ])("%s", (_name, waiting, log, expected) => {
    const report = stubResizeObserver();
    layout(600);
    const view = render(<List log={100} waiting={waiting} />);
    const top = (text: string) => {
      const box = view.queryByText(text)?.getBoundingClientRect();
      return box ? box.top + 0 : null;
    };
    view.rerender(<List log={log} waiting={waiting} />);
    act(() => report());
    expect({ dos: top("dos.txt"), question: top("question") }).toEqual(expected);
  });

  it("measures the space again when the view changes size, leaving no empty band under the cards", () => {
    const report = stubResizeObserver();
    layout(600);
    const view = render(<List log={100} waiting />);
    view.rerender(<List log={300} waiting />);
    act(() => report());
    // The window made lower: the content, 700 px, no longer fits a view of 400.
    vi.restoreAllMocks();
    layout(400);
    act(() => report());
    // The history's size changed with the space taken away: reported again.
    act(() => report());
    expect(view.getByText("dos.txt").getBoundingClientRect().bottom).toBe(400);

    // Nothing waits any more: the space added goes with the cards.
    view.rerender(<List log={100} waiting={false} />);
    act(() => report());
    expect(view.getByText("question").getBoundingClientRect().top + 0).toBe(0);
  });
});
