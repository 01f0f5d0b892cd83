import { act, fireEvent, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { stubResizeObserver } from "../testing/resizeReports";
import { stackLayout } from "../testing/stackedLayout";
import { useJumpAim, type JumpAim } from "./jumpAim";
import { useViewPlace } from "./viewPlace";

const COUNT = 80;
const VIEW = 500;
/** Placeholders are 139 px tall and messages 157 to 187 px once drawn, as in the window. */
const PLACEHOLDER = 139;
const drawnHeight = (index: number) => 157 + (index % 4) * 10;

let aim: JumpAim;
function Jumping() {
  const list = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  const { moved } = useViewPlace(list, history, "c1", () => false);
  aim = useJumpAim(list, "c1", moved);
  return (
    <div ref={list} className="messages">
      <div ref={history}>
        {Array.from({ length: COUNT }, (_, index) => (
          <article key={index} id={`message-${index}`} />
        ))}
      </div>
    </div>
  );
}

/** Frames between a placeholder coming near and its message drawn: on a busy machine, often after
 * the glide has ended. */
const DRAWING_FRAMES = 60;

/**
 * The list of COUNT messages at `from`, and a way to run its frames: each runs the frame's
 * callbacks, then draws the messages whose placeholders came within `ahead` pixels of the view
 * DRAWING_FRAMES frames before (as the page does, a while after they come near) and reports the
 * history's new size.
 */
function scene(from: number, ahead: number) {
  const heights = new Map<number, number>(Array.from({ length: COUNT }, (_, index) => [index, PLACEHOLDER]));
  const index = (node: HTMLElement) => Number(node.id.slice("message-".length));
  stackLayout((node) => heights.get(index(node))!, VIEW);
  const report = stubResizeObserver();
  let callbacks = new Map<number, FrameRequestCallback>();
  let next = 0;
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    callbacks.set(++next, callback);
    return next;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => callbacks.delete(id));
  const view = render(<Jumping />);
  const list = view.container.querySelector<HTMLElement>(".messages")!;
  fireEvent.keyDown(list, { key: "PageDown" });
  list.scrollTop = from;
  fireEvent.scroll(list);
  const coming: number[][] = [];
  let now = 1000;
  const frame = (interval = 16) =>
    act(() => {
      now += interval;
      const due = callbacks;
      callbacks = new Map();
      for (const callback of due.values()) callback(now);
      const near = [...view.container.querySelectorAll<HTMLElement>("article")].filter((node) => {
        const box = node.getBoundingClientRect();
        return box.bottom > -ahead && box.top < VIEW + ahead;
      });
      coming.push(near.map(index));
      for (const drawn of coming.length > DRAWING_FRAMES ? coming.shift()! : []) heights.set(drawn, drawnHeight(drawn));
      report();
    });
  const top = (target: number) => view.container.querySelector(`#message-${target}`)!.getBoundingClientRect().top;
  return { list, frame, top, pending: () => callbacks.size > 0 };
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("a jump from the position bar", () => {
  it.each([
    ["back from the end, messages drawn taller all the way", 20_000, 61, 800, 16],
    ["far back, past messages drawn above the view", 12_000, 3, 1600, 16],
    ["far back, on a machine that gives a frame every 200 ms", 12_000, 3, 1600, 200],
    ["forwards, past messages drawn below the view", 0, 70, 800, 16],
    ["to a message just below the top of the view", 5_000, 37, 0, 16],
  ])("glides to the message and ends with its top at the top of the list: %s", (_name, from, target, ahead, interval) => {
    const { frame, top, pending } = scene(from, ahead);
    act(() => aim.start(target));
    let frames = 0;
    for (; pending() && frames < 500; ++frames) frame(interval);
    expect(aim.running()).toBe(false);
    expect(Math.abs(top(target))).toBeLessThanOrEqual(1);
    // A glide over frames, not a leap.
    expect(frames).toBeGreaterThan(2);
    // Messages drawn near the view afterwards leave the message where it is.
    for (let after = 0; after <= DRAWING_FRAMES; ++after) frame(interval);
    expect(Math.abs(top(target))).toBeLessThanOrEqual(1);
  });

  it("stops at the list's end for a message that cannot reach the top, and at the person's wheel", () => {
    const { list, frame, pending } = scene(0, 800);
    act(() => aim.start(COUNT - 1));
    for (let frames = 0; pending() && frames < 500; ++frames) frame();
    expect(aim.running()).toBe(false);
    expect(list.scrollTop).toBe(list.scrollHeight - VIEW);

    act(() => aim.start(0));
    frame();
    frame();
    const held = list.scrollTop;
    fireEvent.wheel(list, { deltaY: 40 });
    expect(aim.running()).toBe(false);
    frame();
    expect(list.scrollTop).toBe(held);
  });
});
