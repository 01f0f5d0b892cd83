import { describe, expect, it } from "vitest";
import { cleanOutput, cleanWordText, compactDiff, operationConsole, unwrapMarkdown } from "./fileText";
import type { Operation } from "../activity/lines";
import type { Capability } from "../contract/backend";

describe("unwrapMarkdown", () => {
  const inner = "# Informe\n\nVentas del trimestre con detalle suficiente.";
  it.each([
    ["a fenced Markdown document", "```markdown\n" + inner + "\n```", inner],
    ["tildes, capitals and spaces", "~~~ MD \n" + inner + "\n~~~", inner],
    ["a fence holding less than half of the text", "Texto largo de introducción que ocupa bastante más que el bloque.\n".repeat(3) + "```md\n# T\n```", null],
    ["a fence without a heading", "```markdown\nSolo texto sin título alguno\n```", null],
    ["a fence that never closes", "```markdown\n" + inner, null],
    ["plain text", inner, null],
  ])("%s", (_name, text, expected) => {
    expect(unwrapMarkdown(text)).toBe(expected ?? text);
  });

  it("runs to the last closing fence", () => {
    const text = "```markdown\n# Guía\n\n```\ncódigo\n```\n\nFin\n```";
    expect(unwrapMarkdown(text)).toBe("# Guía\n\n```\ncódigo\n```\n\nFin");
  });
});

describe("operation output", () => {
  it("drops package part lines from Word text", () => {
    expect(cleanWordText("[word/document.xml]\nHola\n  [docProps/core.xml]  \n\nAdiós\n")).toBe("Hola\n\nAdiós");
  });

  it("drops marker lines and the rootless failure prefix, and cuts at 1,800 characters", () => {
    expect(cleanOutput('ROOTLESS_PROJECT_FAILED exit=2: stdout="falló\nKAVRO_TRACE x\nfin')).toBe("falló\nfin");
    const long = cleanOutput("a".repeat(2000));
    expect(long).toBe(`${"a".repeat(1800)}\n…`);
  });

  const op = (capability: Capability, proposal: Record<string, string>, result: unknown): Operation => ({
    id: "op",
    proposal: { capability, ...proposal },
    result,
  });
  it.each([
    ["a command with exit code and tests", op("isolated_command", { query: "npm test", path: "app" }, { stdout: "ok", exit_code: 0, test_count_observed: 12 }), "npm test app", "ok\nexit 0 · 12 pruebas"],
    ["a local command without output", op("local_command", { query: "ls" }, { exit_code: 1 }), "ls", "exit 1"],
    ["a page read by its final address", op("web_read", { query: "https://a.example" }, { url: "https://b.example", title: "B", text: "x".repeat(800) }), "https://b.example", `B\n\n${"x".repeat(700)}`],
    ["a failed page read", op("web_read", { query: "https://a.example" }, { error: "Sin acceso" }), "https://a.example", "Sin acceso"],
    ["a file read", op("read_file", { path: "a.md" }, { content: "# A" }), "a.md", "# A"],
    ["a search", op("search", { query: "TODO" }, { summary: "3 resultados" }), "TODO", "3 resultados"],
    ["another capability", op("report", { query: "q", path: "p" }, { output: "hecho" }), "q · p", "hecho"],
    ["nothing but the capability", op("verify_json", {}, null), "verify_json", ""],
  ])("%s", (_name, operation, command, output) => {
    expect(operationConsole(operation)).toEqual({ command, output });
  });
});

describe("compactDiff", () => {
  it("keeps a changed line with one line of context each side", () => {
    const lines = Array.from({ length: 50 }, (_, index) => `linea ${index}`);
    const removed = lines.map((line) => `-${line}`);
    const added = lines.map((line, index) => (index === 20 ? "+linea nueva" : `+${line}`));
    const diff = ["--- a/f.txt", "+++ b/f.txt", "@@ -1,50 +1,50 @@", ...removed, ...added].join("\n");
    expect(compactDiff(diff).map((line) => [line.kind, line.text])).toEqual([
      ["meta", "--- a/f.txt"],
      ["meta", "+++ b/f.txt"],
      ["hunk", "@@ …"],
      ["context", " linea 19"],
      ["removed", "-linea 20"],
      ["added", "+linea nueva"],
      ["context", " linea 21"],
    ]);
  });

  it("shows a diff with more than 2,000 removed lines unchanged", () => {
    const diff = ["--- a/f", "+++ b/f", ...Array.from({ length: 2001 }, (_, index) => `-x${index}`)].join("\n");
    const shown = compactDiff(diff);
    expect(shown).toHaveLength(2003);
    expect(shown[2]).toEqual({ kind: "removed", text: "-x0" });
  });
});
