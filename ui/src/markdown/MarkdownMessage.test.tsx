import { fireEvent, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { filterAddress } from "./addresses";
import { MarkdownMessage } from "./MarkdownMessage";

function renderText(text: string) {
  return render(<MarkdownMessage text={text} />).container.querySelector(".markdown")!;
}

describe("MarkdownMessage", () => {
  it("draws a text drawn before the same way, each copy with its own working links", () => {
    const text = "Ver [la tabla](https://ine.es/t)\n\n| A | B |\n|---|---|\n| 1 | 2 |";
    const first = renderText(text);
    const second = renderText(text);
    expect(second.innerHTML).toBe(first.innerHTML);
    const opened: unknown[] = [];
    const listener = (event: Event) => opened.push((event as CustomEvent).detail);
    window.addEventListener("kavro-open-resource", listener);
    fireEvent.click(second.querySelector("a")!);
    fireEvent.click(first.querySelector("a")!);
    window.removeEventListener("kavro-open-resource", listener);
    expect(opened).toEqual(["https://ine.es/t", "https://ine.es/t"]);
  });

  it("keeps single dollar signs as text and renders double-dollar math", () => {
    const root = renderText("Cuesta $5 y luego $10, o $$x^2$$.\n\n$$\nE = mc^2\n$$");
    expect(root.textContent).toContain("Cuesta $5 y luego $10, o ");
    expect(root.querySelectorAll(".katex").length).toBe(2);
    expect(root.querySelector(".katex-display")).not.toBeNull();
  });

  it("shows raw HTML as text and never as elements", () => {
    const root = renderText('Hola <b>mundo</b>\n\n<script>alert(1)</script>\n\n<img src="x" onerror="boom()">');
    expect(root.querySelector("b, script, img")).toBeNull();
    expect(root.textContent).toContain("<b>mundo</b>");
    expect(root.textContent).toContain("<script>alert(1)</script>");
  });

  it("loads no image", () => {
    const root = renderText("![gráfico](https://example.com/a.png) fin");
    expect(root.querySelector("img")).toBeNull();
    expect(root.textContent).toContain("fin");
  });

  it("labels table cells and marks tables of more than two columns wide", () => {
    const root = renderText("| A | B | C |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 |\n\n| X | Y |\n|---|---|\n| a | b |");
    const [wide, narrow] = Array.from(root.querySelectorAll(".markdown-table"));
    expect(wide.getAttribute("data-wide")).toBe("true");
    expect(narrow.getAttribute("data-wide")).toBe("false");
    const labels = Array.from(wide.querySelectorAll("td")).map((cell) => cell.getAttribute("data-label"));
    expect(labels).toEqual(["A", "B", "C", "A", "B", "C"]);
    expect(wide.querySelector("td .markdown-cell-value")!.textContent).toBe("1");
    expect(wide.querySelector("th")!.getAttribute("data-label")).toBeNull();
  });

  it("highlights code that names a known language only", () => {
    const root = renderText("```json\n{\"a\": 1}\n```\n\n```\nplain {\"a\": 1}\n```\n\n```klingon\nqapla\n```");
    const blocks = root.querySelectorAll("pre code");
    expect(blocks[0].querySelector("[class^='hljs-']")).not.toBeNull();
    expect(blocks[1].querySelector("[class^='hljs-']")).toBeNull();
    expect(blocks[2].querySelector("[class^='hljs-']")).toBeNull();
  });

  it("dispatches live links to the frame instead of navigating, and shows the rest as text", () => {
    const root = renderText(
      "[web](https://example.org/a) [doc](informe.md) [win](C:\\datos\\a.txt) [http](http://example.org) [js](javascript:alert(1)) [mail](mailto:a@b.c)",
    );
    const anchors = Array.from(root.querySelectorAll("a"));
    expect(anchors.map((a) => a.textContent)).toEqual(["web", "doc", "win"]);
    expect(root.textContent).toContain("http");
    expect(root.textContent).toContain("js");
    const opened = vi.fn();
    window.addEventListener("kavro-open-resource", (event) => opened((event as CustomEvent).detail));
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    anchors[1].dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    fireEvent.click(anchors[2]);
    expect(opened.mock.calls).toEqual([["informe.md"], ["C:\\datos\\a.txt"]]);
  });
});

describe("filterAddress", () => {
  it.each([
    ["https://example.org/x", "https://example.org/x"],
    ["file:///home/ana/a.pdf", "file:///home/ana/a.pdf"],
    ["C:/datos/a.txt", "C:/datos/a.txt"],
    ["informe.md#parte", "informe.md#parte"],
    ["http://example.org", ""],
    ["javascript:alert(1)", ""],
    ["JavaScript:alert(1)", ""],
    ["data:text/html,x", ""],
    ["mailto:a@b.c", ""],
  ])("%s → %j", (address, expected) => {
    expect(filterAddress(address)).toBe(expected);
  });
});
