import { render } from "@testing-library/react";
import type { Capability, OperationStatus } from "../contract/backend";
import { describe, expect, it } from "vitest";
import {
  buildTimeline,
  groupSummary,
  joinWithAnd,
  mergeTrace,
  minutesDuration,
  operationLine,
  shortDuration,
  tokenCount,
  type Operation,
  type ProcessEvent,
} from "./lines";
import { ProcessPanel } from "./ProcessPanel";
import { setCatalogueLanguage } from "../i18n";
import { loadTexts } from "../texts";

const op = (id: string, capability: Capability, status: OperationStatus, extra: Partial<Operation> = {}): Operation => ({
  id,
  proposal: { capability, path: extra.proposal?.path ?? "" , query: extra.proposal?.query ?? "" },
  status,
  ...extra,
  ...(extra.proposal ? { proposal: { capability, ...extra.proposal } } : {}),
});

/** What `read` gives with the interface in `locale`; the interface is back in Spanish after. */
function inLanguage<T>(locale: "es" | "en" | "pt-BR", read: () => T): T {
  loadTexts();
  setCatalogueLanguage(locale);
  try {
    return read();
  } finally {
    setCatalogueLanguage("es");
  }
}

describe("groupSummary", () => {
  it.each([
    [
      "writes with their line counts and one error",
      [
        op("1", "write_file", "COMPLETED", { proposal: { path: "a.txt" }, diff: "+x\n+y" }),
        op("2", "write_file", "COMPLETED", { proposal: { path: "src/b.rs" }, diff: "--- a\n+++ b\n+n\n-o\n-p\n-q\n-r" }),
        op("3", "read_file", "FAILED", { proposal: { path: "c.md" } }),
      ],
      "Editó a.txt +2, b.rs +1 −4 (1 error)",
    ],
    ["new files", [op("1", "write_file", "COMPLETED", { proposal: { path: "n.txt" }, diff: "+a" })], "Creó n.txt +1"],
    ["four writes", ["1", "2", "3", "4"].map((id) => op(id, "write_file", "COMPLETED", { proposal: { path: `${id}.js` } })), "Editó 4 archivos"],
    ["two reads", [op("1", "read_file", "COMPLETED", { proposal: { path: "x/a.md" } }), op("2", "read_file", "COMPLETED", { proposal: { path: "b.md" } })], "Leyó a.md y b.md"],
    ["one failure", [op("1", "web_read", "FAILED")], "Falló una acción"],
    ["two failures", [op("1", "web_read", "FAILED"), op("2", "search", "FAILED")], "Fallaron 2 acciones"],
    [
      "a write approved, one refused and one undone",
      [
        op("1", "write_file", "COMPLETED", { proposal: { path: "notas.txt" }, diff: "+uno" }),
        op("2", "write_file", "DENIED", { proposal: { path: "borrador.txt" }, diff: "+no" }),
        op("3", "write_file", "REVERTED", { proposal: { path: "otras.txt" }, diff: "+dos" }),
      ],
      "Creó notas.txt +1, Una acción deshecha, Una acción no se realizó",
    ],
    [
      "a write allowed, one refused and one still waiting",
      [
        op("1", "write_file", "PENDING", { proposal: { path: "uno.txt" }, diff: "+uno" }),
        op("2", "write_file", "COMPLETED", { proposal: { path: "dos.txt" }, diff: "+dos" }),
        op("3", "write_file", "DENIED", { proposal: { path: "tres.txt" }, diff: "+tres" }),
      ],
      "Creó dos.txt +1, Una acción espera autorización, Una acción no se realizó",
    ],
    ["one write waiting", [op("1", "write_file", "PENDING", { proposal: { path: "notes.md" }, diff: "+a" })], "Una acción espera autorización"],
    [
      "reads done, two writes waiting and one failed",
      [
        op("1", "read_file", "COMPLETED", { proposal: { path: "a.md" } }),
        op("2", "write_file", "PENDING", { proposal: { path: "b.md" }, diff: "+b" }),
        op("3", "write_file", "PENDING", { proposal: { path: "c.md" }, diff: "+c" }),
        op("4", "write_file", "FAILED", { proposal: { path: "d.md" }, diff: "+d" }),
      ],
      "Leyó a.md (1 error), 2 acciones esperan autorización",
    ],
    ["a write being carried out counts as under way", [op("1", "write_file", "DISPATCHED", { proposal: { path: "n.txt" }, diff: "+a" })], "Creó n.txt +1"],
    ["only refused", [op("1", "write_file", "DENIED"), op("2", "search", "EXPIRED")], "2 acciones no se realizaron"],
    ["one write undone", [op("1", "write_file", "REVERTED", { proposal: { path: "notas.md" }, diff: "+a" })], "Una acción deshecha"],
    ["two writes undone", [op("1", "write_file", "REVERTED"), op("2", "write_file", "REVERTED")], "2 acciones deshechas"],
    ["one undone, one refused", [op("1", "write_file", "REVERTED"), op("2", "write_file", "DENIED")], "Una acción deshecha, Una acción no se realizó"],
    ["undone beside a failure", [op("1", "write_file", "REVERTED"), op("2", "write_file", "FAILED")], "Falló una acción, Una acción deshecha"],
    ["pages and an unknown tool", [op("1", "web_read", "COMPLETED"), op("2", "web_read", "COMPLETED"), op("3", "teleport" as Capability, "DISPATCHED")], "Leyó 2 páginas, Usó una herramienta"],
  ])("%s", (_name, operations, expected) => {
    expect(groupSummary(operations)).toBe(expected);
  });

  it.each([
    ["en", "REVERTED", 1, "One action undone"],
    ["en", "REVERTED", 3, "3 actions undone"],
    ["pt-BR", "REVERTED", 1, "Uma ação desfeita"],
    ["pt-BR", "REVERTED", 2, "2 ações desfeitas"],
    ["en", "PENDING", 1, "One action awaits approval"],
    ["en", "PENDING", 2, "2 actions await approval"],
    ["pt-BR", "PENDING", 1, "Uma ação aguarda autorização"],
    ["pt-BR", "PENDING", 3, "3 ações aguardam autorização"],
  ] as const)("tells writes in %s as %s: %i", (locale, status, count, summary) => {
    const writes = Array.from({ length: count }, (_, index) => op(`o${index}`, "write_file", status));
    expect(inLanguage(locale, () => groupSummary(writes))).toBe(summary);
  });
});

describe("short texts", () => {
  it("durations, token counts and joined lists", () => {
    expect([shortDuration(999), shortDuration(1000), minutesDuration(61999), minutesDuration(-5)]).toEqual(["999 ms", "1.0 s", "1 min 1 s", "0 min 0 s"]);
    expect([tokenCount(1500), tokenCount(999)]).toEqual(["1.5K", "999"]);
    expect([joinWithAnd([]), joinWithAnd(["a"]), joinWithAnd(["a", "b", "c"])]).toEqual(["", "a", "a, b y c"]);
  });

  it.each([
    [op("1", "write_file", "COMPLETED", { proposal: { path: "notas.MD" } }), "Ha guardado el documento · notas.MD"],
    [op("1", "web_read", "COMPLETED", { result: { url: "https://a.org" }, proposal: { query: "q" } }), "Ha leído la página · https://a.org"],
    [op("1", "search", "PENDING", { proposal: { query: "todo", path: "src" } }), "Espera autorización para · todo · src"],
    [op("1", "isolated_command", "FAILED"), "La ejecución falló · isolated_command"],
    [op("1", "read_file", "DISPATCHED", { proposal: { path: "a" } }), "Acción en curso · a"],
    [op("1", "read_file", "DISPATCHED", { proposal: { path: "a" } }), "Acción en curso · a"],
    [op("1", "write_file", "DENIED", { proposal: { path: "b.txt" } }), "Acción rechazada · b.txt"],
    [op("1", "write_file", "REVERTED", { proposal: { path: "b.txt" } }), "Acción deshecha · b.txt"],
    [op("1", "search", "EXPIRED", { proposal: { query: "q" } }), "Acción no realizada · q"],
  ])("operationLine %#", (operation, line) => {
    expect(operationLine(operation)).toBe(line);
  });
});

describe("timeline", () => {
  it("places an operation without events at its time with no prose before it", () => {
    const items = buildTimeline(
      mergeTrace([{ text: "Leo el código", kind: "narration", timestamp: 10 }, { text: "Buscando", kind: "status", timestamp: 1 }], [op("o1", "read_file", "COMPLETED", { requested: 5 })]),
      [op("o1", "read_file", "COMPLETED", { requested: 5 })],
    );
    expect(items.map((item) => ("text" in item ? item.text : item.operations.map((o) => o.id)))).toEqual([["o1"], "Leo el código"]);
  });

  it("collapses repeated prose, hides housekeeping lines and replaces an operation's state in place", () => {
    const stored = [op("o1", "read_file", "COMPLETED", { proposal: { path: "a.md" }, duration_ms: 40 })];
    const events: ProcessEvent[] = [
      { text: "Reviso", kind: "narration", timestamp: 1 },
      { text: "Reviso", kind: "narration", timestamp: 2 },
      { text: "Compactando contexto del chat", kind: "narration", timestamp: 3 },
      { text: "Guardando mensaje", kind: "narration", timestamp: 3 },
      { text: "Leyendo a.md", kind: "step", timestamp: 4, operation: "o1", status: "DISPATCHED" },
    ];
    let items = buildTimeline(mergeTrace(events, stored), stored);
    expect(items.length).toBe(2);
    const group = items[1] as { operations: Operation[] };
    expect(group.operations[0]).toMatchObject({ status: "DISPATCHED", duration_ms: 0, result: null });
    items = buildTimeline(mergeTrace([...events, { text: "Leído", kind: "step", timestamp: 5, operation: "o1", status: "COMPLETED" }], stored), stored);
    expect(items.length).toBe(2);
    expect((items[1] as { operations: Operation[] }).operations).toEqual([{ ...stored[0], status: "COMPLETED" }]);
  });
});

describe("ProcessPanel", () => {
  it("draws nothing without items and a summary with the run's length otherwise", () => {
    const empty = render(<ProcessPanel events={[]} operations={[]} renderOperation={() => null} renderProse={(text) => text} />);
    expect(empty.container.innerHTML).toBe("");
    const { container } = render(
      <ProcessPanel
        events={[{ text: "Leo", kind: "narration", timestamp: 1 }]}
        operations={[op("o1", "search", "DISPATCHED", { requested: 2, duration_ms: 0 })]}
        started={1000}
        finished={62999}
        renderOperation={(operation) => operation.id}
        renderProse={(text) => text}
      />,
    );
    expect(container.querySelector(".turn-process > summary")!.textContent).toBe("Proceso del trabajo · 1 min 1 s · 1 operación registrada");
    expect(container.querySelector(".step-group .step-spinner")).not.toBeNull();
    expect(container.querySelector(".step-summary")!.textContent).toBe("Buscó en el proyecto");
  });

  it.each([
    ["es", 1, "Proceso del trabajo · 1 operación registrada"],
    ["es", 2, "Proceso del trabajo · 2 operaciones registradas"],
    ["en", 1, "Work process · 1 operation recorded"],
    ["pt-BR", 3, "Processo do trabalho · 3 operações registradas"],
  ] as const)("counts the recorded operations in %s: %i", (locale, count, summary) => {
    const operations = Array.from({ length: count }, (_, index) => op(`o${index}`, "read_file", "COMPLETED", { requested: 2 }));
    const drawn = inLanguage(locale, () => {
      const { container } = render(
        <ProcessPanel events={[]} operations={operations} active renderOperation={(operation) => operation.id} renderProse={(text) => text} />,
      );
      return container.querySelector(".turn-process > summary")!.textContent;
    });
    expect(drawn).toBe(summary);
  });

  it("draws a finished turn's operations as their records stand now, and a live run's as its events say", () => {
    // The turn stopped while two writes waited for approval; one was approved, the other approved
    // and then undone. The stored events still say what they said when the turn stopped.
    const events: ProcessEvent[] = [
      { text: "Preparo dos archivos.", kind: "narration", timestamp: 1 },
      { text: "Espera autorización para · notas.txt", kind: "step", timestamp: 2, operation: "o1", status: "PENDING" },
      { text: "Ha modificado el archivo · otras.txt", kind: "step", timestamp: 3, operation: "o2", status: "COMPLETED" },
    ];
    const records = [
      op("o1", "write_file", "COMPLETED", { proposal: { path: "notas.txt" }, diff: "+uno", duration_ms: 4, checkpoint: "cp-1" } as Partial<Operation>),
      op("o2", "write_file", "REVERTED", { proposal: { path: "otras.txt" }, diff: "+dos", duration_ms: 3 }),
    ];
    const drawn = (active: boolean) => {
      const seen: Operation[] = [];
      const view = render(
        <ProcessPanel events={events} operations={records} active={active} renderOperation={(operation) => (seen.push(operation), operation.id)} renderProse={(text) => text} />,
      );
      const group = view.container.querySelector(".step-group")!;
      const shown = { spinner: !!group.querySelector(".step-spinner"), duration: group.querySelector(".step-duration")?.textContent ?? "", states: seen.map((operation) => operation.status) };
      view.unmount();
      return { ...shown, seen };
    };
    const finished = drawn(false);
    expect(finished).toMatchObject({ spinner: false, duration: "7 ms", states: ["COMPLETED", "REVERTED"] });
    expect(finished.seen[0]).toBe(records[0]);
    expect(drawn(true)).toMatchObject({ spinner: true, duration: "3 ms", states: ["PENDING", "COMPLETED"] });
  });
});
