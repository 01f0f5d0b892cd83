// Typeset formulas kept by their source: a block drawn again as it grows (the last block of a
// streamed answer, once per tick) or a formula that comes back later reuses its drawing instead of
// typesetting it again. The typesetting itself is rehype-katex's, run on the formula alone.
import type { Element, ElementContent, Parents, Root } from "hast";
import rehypeKatex, { type Options } from "rehype-katex";
import { SKIP, visit } from "unist-util-visit";

/** Formulas kept; the oldest go first beyond it. */
export const KEPT_FORMULAS = 2000;

type Typeset = ReturnType<typeof rehypeKatex>;
type File = Parameters<Typeset>[1];

/** The source of a formula as remark-math leaves it (one text in its element), or undefined. */
function formulaSource(element: Element, parent: Parents): string | undefined {
  const classes = Array.isArray(element.properties.className) ? element.properties.className : [];
  const mode = classes.includes("math-display") ? "display" : classes.includes("math-inline") ? "inline" : undefined;
  // A formula in its own block stands in a `pre` that rehype-katex replaces with it: left to it.
  if (!mode || (parent.type === "element" && parent.tagName === "pre")) return undefined;
  if (!element.children.every((child) => child.type === "text")) return undefined;
  return `${mode}\n${element.children.map((child) => (child.type === "text" ? child.value : "")).join("")}`;
}

/**
 * Typesets the formulas of a tree as rehype-katex with `options` does, each formula's drawing kept
 * by its mode and source. Formulas of another kind (a `math` code block) are left to rehype-katex.
 */
export function rehypeKeptFormulas(options: Options) {
  const typeset = rehypeKatex(options);
  const kept = new Map<string, ElementContent[]>();
  return (tree: Root, file: File) => {
    visit(tree, "element", (element: Element, index: number | undefined, parent: Parents | undefined) => {
      const key = parent && index !== undefined ? formulaSource(element, parent) : undefined;
      if (key === undefined || !parent || index === undefined) return undefined;
      let drawing = kept.get(key);
      if (drawing) {
        kept.delete(key);
      } else {
        const alone: Root = { type: "root", children: [element] };
        typeset(alone, file);
        drawing = alone.children as ElementContent[];
        if (kept.size >= KEPT_FORMULAS) kept.delete(kept.keys().next().value as string);
      }
      kept.set(key, drawing);
      parent.children.splice(index, 1, ...drawing);
      return [SKIP, index + drawing.length];
    });
  };
}
