import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CHUNK_BLOCKS, StreamingReveal, TICK_MS } from "./StreamingReveal";
import { renderMarkdown } from "../markdown/MarkdownMessage";

// A streamed answer drawn through the real Markdown, its pieces arriving between the reveal's
// ticks. Each render of a block goes through `counting`, so that a block drawn again shows.
function streamed() {
  const renders = new Map<string, number>();
  const counting = (text: string) => {
    renders.set(text, (renders.get(text) ?? 0) + 1);
    return renderMarkdown(text);
  };
  const memory = { text: "" };
  let text = "";
  const view = render(<StreamingReveal text="" render={counting} animate memory={memory} />);
  const arrive = (piece: string) => {
    text += piece;
    view.rerender(<StreamingReveal text={text} render={counting} animate memory={memory} />);
    act(() => {
      vi.advanceTimersByTime(TICK_MS);
      vi.advanceTimersToNextFrame();
    });
  };
  // Until every character arrived is shown.
  const settle = () =>
    act(() => {
      vi.advanceTimersByTime(60_000);
    });
  return { view, renders, arrive, settle };
}

/** The visible words of a drawing, without the white space between its elements. */
const words = (node: Element) => node.textContent!.replace(/\s+/g, "");

describe("a streamed answer's blocks", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // Each block arrives in pieces as the growing last block, then the blank line and the next
  // block finish it: what it drew while growing is what stays.
  it.each([
    ["a paragraph", "Una frase que sigue llegando con **énfasis** y `código` dentro.", "p"],
    ["a list", "- primer punto\n- segundo punto con **énfasis**", "ul"],
    ["a table", "| Región | Ventas |\n|---|---|\n| Norte | 120 |\n| Sur | 90 |", "table"],
    ["code with a blank line inside", "```python\nx = 1\n\ny = 2\n```", "pre"],
    ["a formula", "El margen es $$\\frac{1}{n}\\sum m_i$$ al final.", ".katex"],
  ])("%s keeps its elements when it finishes and is not drawn again by later pieces", (_, block, selector) => {
    const { view, renders, arrive, settle } = streamed();
    arrive("Introducción breve.\n\n");
    for (let at = 0; at < block.length; at += 7) arrive(block.slice(at, at + 7));
    settle();
    // The answer's second block, and what it draws.
    const drawing = view.container.querySelectorAll(".markdown")[1];
    const growing = drawing?.querySelector(selector);
    expect(growing, block).toBeTruthy();
    for (const piece of ["\n\n", "Después ", "llega otro ", "párrafo.\n\n", "Y otro más."]) arrive(piece);
    settle();
    expect(view.container.querySelectorAll(".markdown")[1]).toBe(drawing);
    expect(drawing.querySelector(selector)).toBe(growing);
    expect(renders.get(block) ?? 0).toBeLessThanOrEqual(1);
    expect(renders.get("Introducción breve.")).toBe(1);
  });

  it("draws each finished block of a long answer once, across its groups, and shows the whole answer at the end", () => {
    const blocks = Array.from({ length: CHUNK_BLOCKS * 2 + 5 }, (_, n) =>
      n % 7 === 3 ? `| n | doble |\n|---|---|\n| ${n} | ${2 * n} |` : n % 11 === 5 ? `\`\`\`js\nconst n = ${n};\n\nlet m = n;\n\`\`\`` : `Bloque ${n} con **texto** ${"palabra ".repeat(n % 9)}`,
    );
    const answer = blocks.join("\n\n");
    const { view, renders, arrive, settle } = streamed();
    // Pieces of about 200 characters, as the turn's channel delivers them.
    for (let at = 0; at < answer.length; at += 197) arrive(answer.slice(at, at + 197));
    settle();
    for (const block of blocks.slice(0, -1)) expect(renders.get(block) ?? 0, block).toBeLessThanOrEqual(1);
    const whole = render(<>{renderMarkdown(answer)}</>).container;
    expect(words(view.container)).toBe(words(whole));
    expect(view.container.querySelectorAll(".streaming-chunk")).toHaveLength(3);
  });
});
