import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  CHUNK_BLOCKS,
  completeBlock,
  GrowingBlocks,
  LONGEST_STEP_MS,
  markdownBlocks,
  reusablePrefix,
  revealStep,
  StreamingReveal,
  TICK_MS,
} from "./StreamingReveal";

describe("pacing", () => {
  it("keeps a common prefix, or all of a replaced text", () => {
    expect(reusablePrefix("Hola mundo", "Hola")).toBe(4);
    expect(reusablePrefix("abc", "xyz")).toBe(0);
    const older = "x".repeat(50);
    expect(reusablePrefix("y".repeat(80), older)).toBe(80);
    expect(reusablePrefix(`${"x".repeat(30)}zz`, older)).toBe(30);
    expect(reusablePrefix(`${"x".repeat(29)}zz`, older)).toBe(31);
  });

  it("types at least 240 characters a second and catches up within 2.2 s", () => {
    expect(revealStep(0, 100, 1000)).toBe(100);
    expect(revealStep(0, 100, 100)).toBe(24);
    expect(revealStep(0, 10000, 1000)).toBe(4545);
    expect(revealStep(5, 10, 1)).toBe(6);
  });
});

describe("blocks", () => {
  it("splits at blank lines outside fences and closes an open last block", () => {
    expect(markdownBlocks("uno\n\ndos\n```\na\n\nb\n```\n\n\ntres")).toEqual(["uno", "dos\n```\na\n\nb\n```", "tres"]);
    expect(completeBlock("```js\nlet a")).toBe("```js\nlet a\n```");
    expect(completeBlock("~~~\nx")).toBe("~~~\nx\n~~~");
    expect(completeBlock("muy **importante y `co")).toBe("muy **importante y `co**`");
  });

  it("splits a growing text as it would split each of its prefixes whole", () => {
    const texts = [
      "uno\n\ndos\n```\na\n\nb\n```\n\n\ntres\n  \n~~~\n```\n\n~~~\ncuatro",
      "\n\n  \n| a | b |\n|---|---|\n| 1 | 2 |\n\n````md\n```\n\n````\nfin\n",
    ];
    // Each prefix given alone, or the whole text with how much of it is shown.
    const ways = [(growing: GrowingBlocks, text: string, end: number) => growing.split(text.slice(0, end)), (growing: GrowingBlocks, text: string, end: number) => growing.split(text, end)];
    for (const split of ways) {
      for (const text of texts) {
        const growing = new GrowingBlocks();
        for (let end = 0; end <= text.length; end += 1) {
          const prefix = text.slice(0, end);
          const { finished, last } = split(growing, text, end);
          expect([...finished, ...(last === undefined ? [] : [last])], JSON.stringify(prefix)).toEqual(markdownBlocks(prefix));
        }
      }
    }
  });

  it("reads a text that does not continue the previous one from its start", () => {
    const growing = new GrowingBlocks();
    growing.split("a\n\nb\n\nc");
    expect(growing.split("x\n\ny")).toEqual({ finished: ["x"], last: "y" });
    expect(growing.split("\n\n")).toEqual({ finished: [], last: undefined });
    // Another text of the same length, shown as far; then less of it than was finished.
    growing.split("uno\n\ndos\n\ntres", 12);
    expect(growing.split("una\n\ndos\n\ntres", 12)).toEqual({ finished: ["una", "dos"], last: "tr" });
    expect(growing.split("una\n\ndos\n\ntres", 4)).toEqual({ finished: [], last: "una" });
  });
});

describe("StreamingReveal", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  const draw = (text: string) => <p>{text}</p>;

  it("types the text in, remembers what it showed and reports done once", () => {
    const memory = { text: "" };
    const onDone = vi.fn();
    const text = "a".repeat(48);
    const view = render(<StreamingReveal text={text} render={draw} animate memory={memory} onDone={onDone} />);
    expect(view.container.textContent).toBe("");
    act(() => {
      vi.advanceTimersByTime(TICK_MS * 3);
    });
    const partly = view.container.textContent!.length;
    expect(partly).toBeGreaterThan(0);
    expect(partly).toBeLessThan(48);
    expect(memory.text.length).toBe(partly);
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(view.container.textContent).toBe(text);
    expect(onDone).toHaveBeenCalledTimes(1);
    view.unmount();
    const again = render(<StreamingReveal text={text} render={draw} animate memory={memory} />);
    expect(again.container.textContent).toBe(text);
  });

  it("reveals after a late frame no more than a few ticks' step, and catches up over the next ticks", () => {
    let now = 0;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    const text = "a".repeat(20_000);
    const view = render(<StreamingReveal text={text} render={draw} animate memory={{ text: "" }} />);
    const shown = () => view.container.textContent!.length;
    const tick = (lateMs: number) => {
      now += lateMs;
      act(() => {
        vi.advanceTimersByTime(TICK_MS);
        vi.advanceTimersToNextFrame();
      });
    };
    tick(TICK_MS);
    const onTime = shown();
    expect(onTime).toBe(revealStep(0, text.length, TICK_MS));
    // A frame two seconds late: the step stands for LONGEST_STEP_MS, not for the two seconds.
    tick(2000);
    expect(shown()).toBe(revealStep(onTime, text.length, LONGEST_STEP_MS));
    for (let ticks = 0; ticks < 1000 && shown() < text.length; ticks += 1) tick(TICK_MS);
    expect(shown()).toBe(text.length);
  });

  it("shows a non-animated text whole and nothing for an empty one", () => {
    expect(render(<StreamingReveal text="todo" render={draw} animate={false} memory={{ text: "" }} />).container.textContent).toBe("todo");
    expect(render(<StreamingReveal text="" render={draw} animate memory={{ text: "" }} />).container.innerHTML).toBe("");
    const blank = render(<StreamingReveal text={"\n\n \n"} render={draw} animate memory={{ text: "\n\n \n" }} />);
    expect(blank.container.textContent).toBe("");
  });

  it("draws a long text's finished blocks in groups, in order, and each finished block once", () => {
    const drawn: string[] = [];
    const counting = (text: string) => {
      drawn.push(text);
      return <p>{text}</p>;
    };
    const blocks = Array.from({ length: CHUNK_BLOCKS * 2 + 3 }, (_, index) => `b${index}`);
    const memory = { text: "" };
    const view = render(<StreamingReveal text={blocks.join("\n\n")} render={counting} animate memory={memory} />);
    act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect([...view.container.querySelectorAll("p")].map((node) => node.textContent)).toEqual(blocks);
    expect(view.container.querySelectorAll(".streaming-chunk")).toHaveLength(3);
    const finished = drawn.filter((text) => text === "b5");
    expect(finished).toHaveLength(1);
    view.rerender(<StreamingReveal text={`${blocks.join("\n\n")} y más`} render={counting} animate memory={memory} />);
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(drawn.filter((text) => text === "b5")).toHaveLength(1);
    expect(view.container.textContent!.endsWith("y más")).toBe(true);
  });

  it("prepares arrived blocks while more text arrives at every frame", () => {
    const prepared: string[] = [];
    const prepare = (block: string) => {
      prepared.push(block);
    };
    const memory = { text: "" };
    const blocks: string[] = [];
    const view = render(<StreamingReveal text="" render={draw} prepare={prepare} animate memory={memory} />);
    // A stream whose pieces reach the view as each frame begins, a block a frame.
    for (let frame = 0; frame < 20; frame += 1) {
      blocks.push(`bloque ${frame}`);
      view.rerender(<StreamingReveal text={blocks.join("\n\n")} render={draw} prepare={prepare} animate memory={memory} />);
      act(() => {
        vi.advanceTimersToNextFrame();
      });
    }
    // The slices keep up a frame or two behind the stream, each block prepared once, in order.
    expect(prepared).toEqual(blocks.slice(0, prepared.length));
    expect(prepared.length).toBeGreaterThanOrEqual(blocks.length - 3);
  });

  it("prepares arrived blocks ahead of the reveal, each once, and a replaced text from its start", () => {
    const prepared: string[] = [];
    const prepare = (block: string) => {
      prepared.push(block);
    };
    const blocks = Array.from({ length: 40 }, (_, index) => `bloque ${index}`);
    const memory = { text: "" };
    const view = render(<StreamingReveal text={blocks.join("\n\n")} render={draw} prepare={prepare} animate memory={memory} />);
    act(() => {
      vi.advanceTimersByTime(TICK_MS * 4);
    });
    // Every finished block of what arrived is prepared while most of it is still hidden.
    expect(view.container.textContent!.length).toBeLessThan(blocks.join("").length);
    expect(prepared).toEqual(blocks.slice(0, -1));
    view.rerender(<StreamingReveal text={`${blocks.join("\n\n")}\n\nmás`} render={draw} prepare={prepare} animate memory={memory} />);
    act(() => {
      vi.advanceTimersByTime(TICK_MS * 4);
    });
    expect(prepared).toEqual(blocks);
    prepared.length = 0;
    view.rerender(<StreamingReveal text={"otro\n\ntexto"} render={draw} prepare={prepare} animate memory={memory} />);
    act(() => {
      vi.advanceTimersByTime(TICK_MS * 4);
    });
    expect(prepared).toEqual(["otro"]);
  });
});
