import { render } from "@testing-library/react";
import type { Capability, OperationStatus, PlanStepStatus } from "../contract/backend";
import { describe, expect, it } from "vitest";
import { missionPhaseRows, pickMission, planRows, shortenTitle, withReadResults, type Mission, type MissionStep, type OpLineStatus, type StepStatus } from "./phases";
import { MissionPhases, PlanBox } from "./PhaseList";
import { setCatalogueLanguage, type Locale } from "../i18n";
import { loadTexts } from "../texts";

const step = (id: string, capability: Capability, status: StepStatus = "COMPLETED", proposal: { path?: string; query?: string } = {}, extra: Partial<MissionStep> = {}): MissionStep => ({
  id,
  proposal: { capability, path: "", query: "", ...proposal },
  status,
  ...extra,
});

describe("missionPhaseRows", () => {
  it("needs at least two steps", () => {
    expect(missionPhaseRows([{ id: "m", steps: [step("1", "read_file")] }])).toBeNull();
    expect(missionPhaseRows([{ id: "m", steps: [step("1", "read_file", "COMPLETED", { path: "a/b.txt" }), step("2", "list_files")] }])).not.toBeNull();
    // In a running turn, a mission too short for phases leaves no empty box behind.
    const turn = render(<MissionPhases missions={[{ id: "m", steps: [step("1", "read_file")] }]} activeId="m" boxed />).container;
    expect(turn.innerHTML).toBe("");
  });

  it("takes an adaptive mission's children and closes with delivery and closure rows", () => {
    const missions: Mission[] = [
      { id: "c1", steps: [step("s1", "list_files", "COMPLETED", { path: "src" }), step("s2", "write_file", "DISPATCHING", { path: "src/main.rs" })] },
      { id: "root", adaptive: true, status: "RUNNING", children: ["c1"], steps: [] },
    ];
    expect(pickMission(missions)!.steps.map((s) => s.id)).toEqual(["c1:s1", "c1:s2"]);
    const rows = missionPhaseRows(missions)!;
    expect(rows.map((row) => [row.id, row.label, row.status])).toEqual([
      ["inventory", "Inventariar archivos", "COMPLETED"],
      ["changes", "Aplicar correcciones", "DISPATCHING"],
      ["delivery", "Preparar el informe", "CREATED"],
      ["closure", "Verificar y entregar", "CREATED"],
    ]);
    expect(rows[1].ops).toEqual([{ text: "Escribir main.rs", status: "running" }]);
  });

  it("joins pages of one site into one line unless their titles differ", () => {
    const pages = (titles: [string?, string?]) => [
      step("1", "web_read", "COMPLETED", { query: "https://www.ine.es/a" }, titles[0] ? { title: titles[0] } : {}),
      step("2", "web_read", "COMPLETED", { query: "https://ine.es/b" }, titles[1] ? { title: titles[1] } : {}),
    ];
    const plain = missionPhaseRows([{ id: "m", steps: pages([]) }])!;
    expect(plain.map((row) => row.label)).toEqual(["Leer y contrastar fuentes"]);
    expect(plain[0].ops).toEqual([{ text: "Leer ine.es", status: "completed" }]);
    const titled = missionPhaseRows([{ id: "m", steps: pages(["Paro", "Empleo"]) }])!;
    expect(titled[0].ops!.map((op) => op.text)).toEqual(["Leer ine.es · Paro", "Leer ine.es · Empleo"]);
  });

  it("shows six lines and counts the rest; skips search redirects; all skipped reads as skipped", () => {
    const reads = Array.from({ length: 9 }, (_, i) => step(`${i}`, "read_file", "SKIPPED", { path: `f${i}.txt` }));
    reads.push(step("r", "read_file", "SKIPPED", { path: "tmp/vertexaisearch-redirect.html" }));
    const [row] = missionPhaseRows([{ id: "m", steps: reads }])!;
    expect(row.status).toBe("SKIPPED");
    expect([row.ops!.length, row.more]).toEqual([6, 3]);
    const { container } = render(<MissionPhases missions={[{ id: "m", steps: reads }]} />);
    expect(container.querySelector(".phase-marker")!.textContent).toBe("–");
    expect(container.querySelector(".sr-only")!.textContent).toBe("Omitido por condición o dependencia");
    expect(container.querySelector(".phase-ops-more")!.textContent).toBe("y 3 operaciones más");
  });

  it("sorts report files by their ending and mixes completed with skipped as completed", () => {
    const rows = missionPhaseRows([
      { id: "m", steps: [step("1", "write_file", "COMPLETED", { path: "INFORME.MD" }), step("2", "write_file", "SKIPPED", { path: "a.rs" }), step("3", "write_file", "COMPLETED", { path: "b.rs" })] },
    ])!;
    expect(rows.map((row) => [row.id, row.status])).toEqual([
      ["delivery", "COMPLETED"],
      ["changes", "COMPLETED"],
    ]);
  });

  it("shows a page by its final address and title", () => {
    const [mission] = withReadResults(
      [{ id: "m", steps: [step("1", "web_read", "COMPLETED", { query: "https://t.co/x" }, { operation: "o1" })] }],
      [{ id: "o1", result: { url: "https://www.boe.es/ley", title: "  Ley 1/2025  " } }],
    );
    expect(mission.steps![0]).toMatchObject({ proposal: { query: "https://www.boe.es/ley" }, title: "Ley 1/2025" });
  });
});

describe("a mission's steps as their operations stand", () => {
  // The turn stopped with three writes waiting; the person decided two of them afterwards, which
  // the journal's operations hold while the mission's steps still say "PENDING".
  const decided: Array<[string, OperationStatus, OpLineStatus, string]> = [
    ["uno.txt", "PENDING", "waiting", "⏸"],
    ["dos.txt", "COMPLETED", "completed", "✓"],
    ["tres.txt", "DENIED", "skipped", "–"],
    ["cuatro.txt", "APPROVED", "running", ""],
    ["cinco.txt", "REVERTED", "skipped", "–"],
    ["seis.txt", "EXPIRED", "skipped", "–"],
  ];
  const missions = withReadResults(
    [{ id: "m", steps: decided.map(([path], index) => step(`s${index}`, "write_file", "PENDING", { path }, { operation: `o${index}` })) }],
    decided.map(([, status], index) => ({ id: `o${index}`, status, result: null })),
  );

  it("shows each decision on its line, not the pause of the step as stored", () => {
    const [row] = missionPhaseRows(missions)!;
    expect(row.ops).toEqual(decided.map(([path, , status]) => ({ text: `Escribir ${path}`, status })));
    expect(row.status).toBe("DISPATCHING");
    const { container } = render(<MissionPhases missions={missions} />);
    expect([...container.querySelectorAll(".phase-ops li")].map((line) => [line.getAttribute("data-state"), line.querySelector(".phase-op-marker")!.textContent])).toEqual(
      decided.map(([, , status, marker]) => [status, marker]),
    );
  });

  it.each([
    ["written and refused", ["COMPLETED", "DENIED"], "COMPLETED"],
    ["all refused or undone", ["DENIED", "REVERTED"], "SKIPPED"],
    ["one approved and under way", ["COMPLETED", "APPROVED"], "DISPATCHING"],
    ["one still waiting", ["DENIED", "PENDING"], "PENDING"],
  ] as Array<[string, OperationStatus[], string]>)("counts a phase whose writes were decided as %s", (_name, statuses, row) => {
    const decidedMissions = withReadResults(
      [{ id: "m", steps: statuses.map((_, index) => step(`s${index}`, "write_file", "PENDING", { path: `f${index}.txt` }, { operation: `o${index}` })) }],
      statuses.map((status, index) => ({ id: `o${index}`, status })),
    );
    expect(missionPhaseRows(decidedMissions)![0].status).toBe(row);
  });

  it("keeps a step without a known operation as stored", () => {
    const [mission] = withReadResults([{ id: "m", steps: [step("1", "write_file", "PENDING", { path: "a.txt" }, { operation: "gone" })] }], []);
    expect(mission.steps![0].status).toBe("PENDING");
  });
});

describe("plans", () => {
  it("maps items to rows and counts the hidden lines", () => {
    const rows = planRows([
      { content: "Leer", status: "completed" },
      { content: "Analizar", status: "in_progress", ops: [1, 2, 3, 4].map((n) => ({ text: `op${n}`, status: "completed" })), ops_total: 9 },
      { content: "Entregar", status: "blocked" },
      { content: "Otro", status: "raro" as PlanStepStatus },
    ]);
    expect(rows.map((row) => [row.id, row.status, row.more])).toEqual([
      ["0", "COMPLETED", 0],
      ["1", "DISPATCHING", 5],
      ["2", "FAILED", 0],
      ["3", "CREATED", 0],
    ]);
    const { container } = render(<MissionPhases missions={[]} plan={[{ content: "a", status: "completed" }, { content: "b" }, { content: "c" }]} />);
    expect(container.querySelector("summary")!.textContent).toBe("Fases de la misión 1/3");
    const box = render(<PlanBox items={[{ content: "a" }]} />).container;
    expect(box.querySelector("section.plan-box")!.getAttribute("aria-label")).toBe("Fases de la misión");
  });

  it("shortens long titles at a late space", () => {
    const title = `${"palabra ".repeat(15)}final`;
    const short = shortenTitle(title);
    expect(short.endsWith("…")).toBe(true);
    expect(short.length).toBeLessThanOrEqual(71);
    expect(short).toBe(`${"palabra ".repeat(8).trim()}…`);
    expect(shortenTitle("  corto  ")).toBe("corto");
    expect(shortenTitle(`${"a".repeat(40)} - ${"b".repeat(40)}`)).toBe(`${"a".repeat(40)}…`);
  });
});

describe("a mission's and a research's phases in the interface's language", () => {
  const missions: Mission[] = [
    { id: "c1", steps: [step("s1", "list_files", "COMPLETED", { path: "src" }), step("s2", "write_file", "DENIED", { path: "src/main.rs" })] },
    { id: "root", adaptive: true, status: "PARTIAL", children: ["c1"], steps: [] },
  ];
  const plan = [
    { content: "Decidir qué investigar y buscar", detail: "1 búsquedas, 4 fuentes candidatas", status: "completed" as PlanStepStatus },
    {
      content: "Leer y contrastar las páginas",
      detail: "Leídas: 3. Sin poder leer: 1.",
      status: "completed" as PlanStepStatus,
      ops: [{ text: "Leída a.example · Guía", status: "completed" as OpLineStatus }],
    },
    { content: "Revisar citas y hechos", detail: "Cada afirmación contra lo leído", status: "pending" as PlanStepStatus },
  ];
  const shown = (container: HTMLElement) => [...container.querySelectorAll(".phase-text")].map((row) => (row as HTMLElement).textContent);

  it.each([
    [
      "en",
      ["Take stock of the files✓List src", "Apply the fixes–Write main.rs", "Prepare the report", "Verify and deliver"],
      [
        "Decide what to research and search1 search, 4 candidate sources",
        "Read and compare the pagesRead: 3. Could not read: 1.✓Read a.example · Guía",
        "Check citations and factsEach claim against what was read",
      ],
    ],
    [
      "pt-BR",
      ["Inventariar arquivos✓Inventariar src", "Aplicar as correções–Escrever main.rs", "Preparar o relatório", "Verificar e entregar"],
      [
        "Decidir o que pesquisar e buscar1 busca, 4 fontes candidatas",
        "Ler e comparar as páginasLidas: 3. Sem conseguir ler: 1.✓Lida a.example · Guía",
        "Revisar citações e fatosCada afirmação contra o que foi lido",
      ],
    ],
  ] as Array<[Locale, string[], string[]]>)("in %s", (locale, mission, research) => {
    loadTexts();
    setCatalogueLanguage(locale);
    try {
      expect(shown(render(<MissionPhases missions={missions} />).container)).toEqual(mission);
      expect(shown(render(<PlanBox items={plan} />).container)).toEqual(research);
    } finally {
      setCatalogueLanguage("es");
    }
  });
});
