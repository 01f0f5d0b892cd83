import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ChartBlock, FlowBlock, formatChartValue, isIncompleteBlock, parseChartSpec, parseFlowSpec } from "./blocks";
import { MarkdownMessage } from "./MarkdownMessage";

const rects = (source: string) =>
  Array.from(render(<ChartBlock source={source} />).container.querySelectorAll("rect.chart-bar")).map((rect) => [
    Number(rect.getAttribute("x")),
    Number(rect.getAttribute("width")),
  ]);

describe("chart descriptions", () => {
  it.each([
    ['{"values":[1,2],"labels":["a"]}', null],
    ['{"values":["7","n/a"],"labels":["a","b"]}', null],
    ['{"values":[],"labels":[]}', null],
    ['{"values":"1","labels":["a"]}', null],
    ["[1,2]", null],
    ["no es JSON", null],
    ['{"values":["7",null],"labels":["a",2],"title":0,"unit":"€"}', { title: "", kind: "bar", labels: ["a", "2"], values: [7, 0], unit: "€" }],
    ['{"kind":"line","values":[5],"labels":["x"],"title":"T"}', { title: "T", kind: "line", labels: ["x"], values: [5], unit: "" }],
  ])("%s", (source, expected) => {
    expect(parseChartSpec(source)).toEqual(expected);
  });

  it("places bars around zero, negative ones to its left, every bar at least one unit wide", () => {
    expect(rects('{"values":[3,-2],"labels":["a","b"]}')).toEqual([
      [310, 240],
      [150, 160],
    ]);
    expect(rects('{"values":[0,0],"labels":["a","b"]}')).toEqual([
      [150, 1],
      [150, 1],
    ]);
  });

  it("draws a single line point at the left edge over the axis, with cut labels", () => {
    const { container } = render(<ChartBlock source={`{"kind":"line","values":[5],"labels":["${"x".repeat(30)}"]}`} />);
    expect(container.querySelector("circle")!.getAttribute("cx")).toBe("34");
    expect(container.querySelector(".chart-axis")!.getAttribute("y1")).toBe("206");
    expect(container.querySelector(".chart-label")!.textContent).toBe("x".repeat(14));
    expect(container.querySelector("svg")!.getAttribute("aria-label")).toBe("Gráfica");
  });

  it("waits while the JSON is open and shows unreadable text as itself", () => {
    const open = render(<ChartBlock source='{"values":[1,' />).container;
    expect(open.querySelector(".chart-pending")!.textContent).toBe("Preparando la gráfica…");
    const raw = render(<ChartBlock source="valores: 1, 2" />).container;
    expect(raw.querySelector("pre")!.textContent).toBe("valores: 1, 2");
    expect(isIncompleteBlock("  {\"a\": 1 ")).toBe(true);
    expect(isIncompleteBlock('{"a": 1}')).toBe(false);
  });

  it.each([
    [1234567, "1.234.567"],
    [0.125, "0.13"],
    [3.14159, "3.14"],
    [2, "2"],
  ])("formats %d as %s", (value, text) => {
    expect(formatChartValue(value)).toBe(text);
  });
});

describe("flow descriptions", () => {
  it.each([
    ['{"steps":[{"detail":"x"},{"label":""}]}', null],
    ['{"steps":[null]}', null],
    ['{"steps":{}}', null],
    ['{"steps":[3,"texto",{"label":"Leer","detail":0}],"title":"Proceso"}', { title: "Proceso", steps: [{ label: "Leer", detail: "" }] }],
  ])("%s", (source, expected) => {
    expect(parseFlowSpec(source)).toEqual(expected);
  });

  it("draws numbered steps", () => {
    const { container } = render(
      <FlowBlock source='{"title":"Alta","steps":[{"label":"Pedir","detail":"Formulario"},{"label":"Revisar"}]}' />,
    );
    expect(Array.from(container.querySelectorAll("li")).map((item) => item.textContent)).toEqual(["1PedirFormulario", "2Revisar"]);
    expect(container.querySelector("figcaption")!.textContent).toBe("Alta");
  });
});

describe("fenced blocks in Markdown", () => {
  it("draws chart JSON fenced as chart and highlights it fenced as json", () => {
    const json = '{"values":[1,2],"labels":["a","b"],"title":"Ventas","unit":"k€"}';
    const root = render(<MarkdownMessage text={"```chart\n" + json + "\n```\n\n```json\n" + json + "\n```"} />).container;
    expect(root.querySelectorAll(".inline-chart svg rect").length).toBe(2);
    expect(root.querySelector(".inline-chart figcaption")!.textContent).toBe("Ventas · k€");
    expect(root.querySelector("pre code.language-json [class^='hljs-']")).not.toBeNull();
  });

  it("shows malformed chart JSON as text and flow blocks as steps", () => {
    const root = render(<MarkdownMessage text={'```chart\n{"values": [1, }\n```\n\n```flow\n{"steps":[{"label":"Uno"}]}\n```'} />).container;
    expect(root.querySelector("pre")!.textContent).toContain('{"values": [1, }');
    expect(root.querySelector(".flow-diagram li strong")!.textContent).toBe("Uno");
  });
});
