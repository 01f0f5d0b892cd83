// The one Markdown path of the interface: GFM, double-dollar math, highlighted fenced code, tables
// that know their labels. Raw HTML shows as text, images are never fetched, links open through the
// frame instead of navigating.
import { Children, isValidElement, memo, type ReactNode } from "react";
import type { Components } from "react-markdown";
import { unified, type PluggableList } from "unified";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { toJsxRuntime } from "hast-util-to-jsx-runtime";
import { urlAttributes } from "html-url-attributes";
import { visit } from "unist-util-visit";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";
import type { Root, Element, Nodes, Parents } from "hast";
import rehypeHighlight from "rehype-highlight";
import rehypeKatex from "rehype-katex";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import { common } from "lowlight";
import { filterAddress } from "./addresses";
import { MarkdownTable } from "./MarkdownTable";
import { ChartBlock, FlowBlock } from "./blocks";
import { CodeBlock } from "./CodeBlock";

const LANGUAGES = [
  "arduino", "bash", "c", "cpp", "csharp", "css", "diff", "go", "graphql", "ini", "java", "javascript",
  "json", "kotlin", "less", "lua", "makefile", "markdown", "objectivec", "perl", "php", "php-template",
  "plaintext", "python", "python-repl", "r", "ruby", "rust", "scss", "shell", "sql", "swift", "typescript",
  "vbnet", "wasm", "xml", "yaml",
];
const languages = Object.fromEntries(LANGUAGES.filter((name) => name in common).map((name) => [name, common[name]]));

type MdNode = { type: string; value?: string; children?: MdNode[] };

/** Raw HTML in the text becomes ordinary text. */
function remarkHtmlAsText() {
  return (tree: MdNode) => {
    const visit = (node: MdNode) => {
      if (node.type === "html") node.type = "text";
      node.children?.forEach(visit);
    };
    visit(tree);
  };
}

function textOf(node: ReactNode): string {
  if (typeof node === "string" || typeof node === "number") return String(node);
  if (Array.isArray(node)) return node.map(textOf).join("");
  if (isValidElement<{ children?: ReactNode }>(node)) return textOf(node.props.children);
  return "";
}

const components: Components = {
  a({ href, children }) {
    const target = href ?? "";
    if (!target) return <>{children}</>;
    return (
      <a
        href={target}
        onClick={(event) => {
          event.preventDefault();
          window.dispatchEvent(new CustomEvent("kavro-open-resource", { detail: target }));
        }}
      >
        {children}
      </a>
    );
  },
  img: () => null,
  table: ({ children }) => <MarkdownTable>{children}</MarkdownTable>,
  pre({ children }) {
    const first = Children.toArray(children)[0];
    if (isValidElement<{ className?: string; children?: ReactNode }>(first)) {
      const classes = first.props.className ?? "";
      const text = textOf(first.props.children);
      if (classes.includes("language-chart")) return <ChartBlock source={text} />;
      if (classes.includes("language-flow")) return <FlowBlock source={text} />;
      return <CodeBlock text={text}>{children}</CodeBlock>;
    }
    return <pre>{children}</pre>;
  },
};

// One pipeline for every text, built once: parsing Markdown with tables, math and raw HTML kept as
// text, then highlighting and typesetting. Building it (its 37 grammars above all) costs far more
// than running it on one message.
const remarkPlugins: PluggableList = [remarkGfm, [remarkMath, { singleDollarTextMath: false }], remarkHtmlAsText];
const rehypePlugins: PluggableList = [
  [rehypeHighlight, { detect: false, languages, plainText: [] }],
  [rehypeKatex, { strict: "ignore", errorColor: "#cc0000" }],
];
const pipeline = unified()
  .use(remarkParse)
  .use(remarkPlugins)
  .use(remarkRehype, { allowDangerousHtml: true })
  .use(rehypePlugins)
  .freeze();

/** Raw HTML that reaches the tree shows as text; every address attribute passes the filter. */
function secure(tree: Root): void {
  visit(tree, (node: Nodes, index: number | undefined, parent: Parents | undefined) => {
    if (node.type === "raw" && parent && typeof index === "number") {
      parent.children[index] = { type: "text", value: node.value };
      return index;
    }
    if (node.type === "element") {
      const element = node as Element;
      for (const [key, tags] of Object.entries(urlAttributes)) {
        if (Object.hasOwn(element.properties, key) && (tags === null || tags.includes(element.tagName))) {
          element.properties[key] = filterAddress(String(element.properties[key] ?? ""));
        }
      }
    }
    return undefined;
  });
}

// Drawn texts by their source: a text drawn again (a chat shown again, a block of a streamed answer
// that has moved into its group) costs only its elements. The oldest go first beyond the limit.
const DRAWN_LIMIT = 4000;
const drawn = new Map<string, ReactNode>();

function toReact(text: string): ReactNode {
  const held = drawn.get(text);
  if (held !== undefined) {
    drawn.delete(text);
    drawn.set(text, held);
    return held;
  }
  const tree = pipeline.runSync(pipeline.parse(text)) as Root;
  secure(tree);
  const node = toJsxRuntime(tree, { Fragment, components, ignoreInvalidStyle: true, jsx, jsxs, passKeys: true });
  if (drawn.size >= DRAWN_LIMIT) drawn.delete(drawn.keys().next().value as string);
  drawn.set(text, node);
  return node;
}

export const MarkdownMessage = memo(function MarkdownMessage({ text }: { text: string }) {
  return <div className="markdown">{toReact(text)}</div>;
});

/** Draws `text` ahead of being shown, so that showing it later costs only its elements. */
export function prepareMarkdown(text: string): void {
  toReact(text);
}

export function renderMarkdown(text: string): ReactNode {
  return <MarkdownMessage text={text} />;
}
