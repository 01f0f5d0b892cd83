import { describe, expect, it } from "vitest";
import type { Capability, OperationStatus } from "../contract/backend";
import type { ChatMessage, Conversation } from "../stores/chat";
import type { Mission } from "../missions/phases";
import { activeMissionId, chatTitle, contextButtonFigure, contextFigures, fileOutputs, managedReports, railPlan, searchSuggestions, shownChatName } from "./derive";
import { setCatalogueLanguage } from "../i18n";
import { loadTexts } from "../texts";

describe("chatTitle", () => {
  const long = "x".repeat(100);
  it.each<[string, Conversation, string | undefined, string]>([
    ["a default name takes the first message, cut to 75", { id: "c", name: "Nueva conversación", messages: [{ role: "user", content: long }] }, undefined, "x".repeat(75)],
    ["default names in any language and case", { id: "c", name: " NEW CONVERSATION ", messages: [{ role: "user", content: " Hola \n mundo " }] }, undefined, "Hola mundo"],
    ["a name that begins the first message gets an ellipsis", { id: "c", name: "Informe", messages: [{ role: "user", content: "Informe trimestral de ventas" }] }, undefined, "Informe…"],
    ["any other name stays", { id: "c", name: "Ventas", messages: [{ role: "user", content: "Informe" }] }, undefined, "Ventas"],
    ["the optimistic text stands in for a first message", { id: "c", name: "", messages: [] }, "¿Cómo  fue?", "¿Cómo fue?"],
    ["a default name with nothing sent keeps the name", { id: "c", name: "Nova conversa", messages: [] }, undefined, "Nova conversa"],
  ])("%s", (_name, conversation, optimistic, expected) => {
    expect(chatTitle(conversation, optimistic)).toBe(expected);
  });

  it("without a conversation uses the optimistic text alone", () => {
    expect(chatTitle(undefined, `  ${"y".repeat(80)}`)).toBe("y".repeat(75));
    expect(chatTitle(undefined)).toBe("");
  });

  it("shows the stored default name in the interface's language, and a given name as given", () => {
    loadTexts();
    const shown = (name: string) => (["es", "en", "pt-BR"] as const).map((locale) => {
      setCatalogueLanguage(locale);
      return [chatTitle({ id: "c", name, messages: [] }), shownChatName(name)];
    });
    try {
      expect(shown("Nueva conversación")).toEqual([
        ["Nueva conversación", "Nueva conversación"],
        ["New conversation", "New conversation"],
        ["Nova conversa", "Nova conversa"],
      ]);
      expect(shown("Nueva conversación sobre ventas")).toEqual(Array(3).fill(["Nueva conversación sobre ventas", "Nueva conversación sobre ventas"]));
      expect(shown("New conversation")).toEqual(Array(3).fill(["New conversation", "New conversation"]));
    } finally {
      setCatalogueLanguage("es");
    }
  });
});

describe("context figures", () => {
  it.each([
    [{ active_tokens: 300000 }, 100, "300.0K"],
    [{ active_tokens: 12345, owner_target: 100000 }, 12, "12.3K"],
    [{ active_tokens: 0 }, 0, "—"],
    [undefined, 0, "—"],
  ])("%j", (context, percent, figure) => {
    const figures = contextFigures(context);
    expect(figures.percent).toBe(percent);
    expect(contextButtonFigure(figures.active)).toBe(figure);
  });
});

describe("activeMissionId", () => {
  const steps = [{ id: "s1" }, { id: "s2" }];
  const missions: Mission[] = [
    { id: "old", created: 5, steps },
    { id: "planned", created: 20, steps },
    { id: "single", created: 30, steps: [{ id: "s" }] },
    { id: "adaptive", created: 25, adaptive: true, status: "RUNNING", children: ["child"] },
    { id: "child", created: 26, steps },
  ];
  it("prefers the run's multi-step mission that is nobody's child", () => {
    expect(activeMissionId(missions, 10, true, undefined)).toBe("planned");
  });
  it("falls back to the running adaptive mission while the turn runs", () => {
    expect(activeMissionId(missions, 21, true, undefined)).toBe("adaptive");
  });
  it("after the turn, names the mission of the last message", () => {
    expect(activeMissionId(missions, 21, false, { mission: { id: "m9" } })).toBe("m9");
    expect(activeMissionId(missions, undefined, false, { content: "x" })).toBeUndefined();
  });
});

describe("railPlan and suggestions", () => {
  it("takes the running plan, else the last answer's plan", () => {
    const messages: ChatMessage[] = [{ role: "assistant", plan: [{ content: "a" }] }, { role: "user" }];
    expect(railPlan(true, [{ content: "b" }], messages)).toEqual([{ content: "b" }]);
    expect(railPlan(false, [{ content: "b" }], messages)).toEqual([{ content: "a" }]);
    expect(railPlan(true, undefined, messages)).toEqual([]);
  });

  it("keeps the last six distinct search suggestions", () => {
    const entry = (n: number) => ({ searchEntryPoint: { renderedContent: `<b>${n}</b>` } });
    const messages = [{ grounding: [entry(1), entry(2), entry(1)] }, { grounding: [2, 3, 4, 5, 6, 7].map(entry) }, { grounding: "x" }];
    expect(searchSuggestions(messages)).toEqual([2, 3, 4, 5, 6, 7].map((n) => `<b>${n}</b>`));
  });
});

describe("results", () => {
  it("lists each written file once, by its latest operation at its first place, leaving out managed reports", () => {
    const op = (id: string, capability: Capability, path: string, status: OperationStatus = "COMPLETED") => ({ id, status, proposal: { capability, path } });
    const messages: ChatMessage[] = [
      { role: "assistant", generated_artifact: { status: "FILE_CREATED_AND_READBACK_VERIFIED", title: "informe.md" } },
      { role: "assistant", generated_artifact: { status: "FAILED", title: "otro.md" } },
    ];
    const reports = managedReports(messages);
    expect(reports).toEqual([{ index: 0, title: "informe.md" }]);
    const operations = [
      op("o1", "write_file", "src/app.js"),
      op("o2", "export_pdf", "salida/ventas.pdf"),
      op("o3", "write_file", "src/app.js"),
      op("o4", "report", "docs/informe.md"),
      op("o5", "read_file", "src/util.js"),
      op("o6", "write_file", "b.txt", "FAILED"),
    ];
    expect(fileOutputs(operations, reports.map((report) => report.title)).map((operation) => operation.id)).toEqual(["o3", "o2"]);
  });
});
