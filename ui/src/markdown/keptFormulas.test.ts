import katex from "katex";
import rehypeKatex from "rehype-katex";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified } from "unified";
import { afterEach, describe, expect, it, vi } from "vitest";
import { rehypeKeptFormulas } from "./keptFormulas";

const options = { strict: "ignore", errorColor: "#cc0000" } as const;
const base = () => unified().use(remarkParse).use(remarkGfm).use(remarkMath, { singleDollarTextMath: false }).use(remarkRehype);
const typeset = (kept: boolean) => {
  const processor = kept ? base().use(rehypeKeptFormulas, options).use(rehypeKatex, options) : base().use(rehypeKatex, options);
  const frozen = processor.freeze();
  return (text: string) => frozen.runSync(frozen.parse(text));
};

describe("formulas kept by their source", () => {
  afterEach(() => vi.restoreAllMocks());

  it("draws every formula as rehype-katex alone does, drawn first or again", () => {
    const texts = [
      "El margen $$\\bar{m} = \\frac{1}{n}\\sum_{i=1}^{n} m_i$$ y $\\sigma^2$.",
      "$$x^2$$ y $$x^2$$ otra vez, y $$x^{2}$$",
      "$$\nx^2\n$$",
      "En bloque:\n\n$$\n\\int_0^1 f\n$$\n\ny en línea $$\\int_0^1 f$$",
      "| a | b |\n|---|---|\n| $$\\alpha$$ | $$\\beta$$ |",
      "- $$\\sqrt{2}$$\n- **$$\\sqrt{2}$$**",
      "Mal escrita: $$\\frac{1}{$$ y $$\\undefinedcommand$$",
      "```math\nE = mc^2\n```",
    ];
    const plain = typeset(false);
    const kept = typeset(true);
    for (const order of [texts, [...texts].reverse(), texts]) {
      for (const text of order) expect(kept(text), text).toEqual(plain(text));
    }
  });

  it("typesets a growing text's finished formula once", () => {
    const kept = typeset(true);
    const spy = vi.spyOn(katex, "renderToString");
    const text = "El margen $$\\bar{m} = \\frac{1}{n}$$ crece con cada región del informe.";
    const end = text.indexOf("crece");
    for (let length = end; length <= text.length; length += 1) kept(text.slice(0, length));
    expect(spy.mock.calls.map(([source]) => source)).toEqual(["\\bar{m} = \\frac{1}{n}"]);
  });
});
