// A table that knows its column labels: narrow containers lay wide tables out as labelled rows.
import { Children, cloneElement, isValidElement, type ReactElement, type ReactNode } from "react";

type WithChildren = { children?: ReactNode; node?: unknown };

function textOf(node: ReactNode): string {
  if (typeof node === "string" || typeof node === "number") return String(node);
  if (Array.isArray(node)) return node.map(textOf).join("");
  if (isValidElement<WithChildren>(node)) return textOf(node.props.children);
  return "";
}

function elements(children: ReactNode): ReactElement<WithChildren>[] {
  return Children.toArray(children).filter((child): child is ReactElement<WithChildren> => isValidElement(child));
}

function isTag(element: ReactElement, tag: string): boolean {
  return element.type === tag;
}

export function MarkdownTable({ children }: { children?: ReactNode }) {
  const sections = elements(children);
  const labels: string[] = [];
  for (const section of sections.filter((s) => isTag(s, "thead"))) {
    for (const row of elements(section.props.children)) {
      for (const cell of elements(row.props.children)) labels.push(textOf(cell.props.children));
    }
  }
  const labelled = sections.map((section) => {
    if (!isTag(section, "tbody")) return section;
    const rows = elements(section.props.children).map((row) => {
      let index = 0;
      const cells = elements(row.props.children).map((cell) => {
        if (!isTag(cell, "td")) return cell;
        const label = labels[index++] ?? "";
        return cloneElement(cell as ReactElement<Record<string, unknown>>, { "data-label": label },
          <span className="markdown-cell-value">{cell.props.children}</span>);
      });
      return cloneElement(row, {}, cells);
    });
    return cloneElement(section, {}, rows);
  });
  return (
    <div className="markdown-table" data-wide={labels.length > 2 ? "true" : "false"}>
      <table>{labelled}</table>
    </div>
  );
}
