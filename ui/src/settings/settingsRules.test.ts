import { describe, expect, it } from "vitest";
import type { AgentState } from "../stores/chatData";
import { DEFAULT_APPEARANCE, readAppearance } from "./appearance";
import { capabilityObserved, diagnosticSummary, formatFigure, matchingSections, sectionAfterSearch } from "./settingsRules";

describe("readAppearance", () => {
  it.each([
    [null, DEFAULT_APPEARANCE],
    ["{not json", DEFAULT_APPEARANCE],
    ['{"theme":"neon","font":"serif","accent":"blue","code":"contrast","reduced":"true"}', { ...DEFAULT_APPEARANCE, accent: "blue", code: "contrast" }],
    ['{"theme":"system","font":"mono","reduced":true,"intro":false}', { ...DEFAULT_APPEARANCE, theme: "system", font: "mono", reduced: true, intro: false }],
    ['{"intro":0}', DEFAULT_APPEARANCE],
  ])("%s reads by each field's rule", (text, expected) => {
    expect(readAppearance(text)).toEqual(expected);
  });
});

describe("section search", () => {
  it.each([
    ["", "es", 19],
    ["voz", "es", 1],
    ["VOZ", "es", 1],
    ["voice", "en", 1],
    ["zzz", "es", 0],
  ])("%j in %s lists %d sections", (query, locale, count) => {
    expect(matchingSections(query, locale)).toHaveLength(count);
  });

  it("makes the first match current only when the current section is no match", () => {
    expect(sectionAfterSearch("general", "voz", "es")).toBe("audio");
    expect(sectionAfterSearch("appearance", "zzz", "es")).toBe("appearance");
    expect(sectionAfterSearch("audio", "a", "es")).toBe("audio");
    expect(sectionAfterSearch("audio", "", "es")).toBe("audio");
  });
});

it("a card is observed only through a completed operation with one of its capabilities", () => {
  const agent = {
    operations: [
      { id: "1", status: "FAILED", proposal: { capability: "write_file" } },
      { id: "2", status: "COMPLETED", proposal: { capability: "web_read" } },
      { id: "3", status: "COMPLETED", proposal: null },
    ],
  } as unknown as AgentState;
  expect(capabilityObserved(agent, ["web_read"])).toBe(true);
  expect(capabilityObserved(agent, ["write_file"])).toBe(false);
  expect(capabilityObserved(agent, [])).toBe(false);
  expect(capabilityObserved(undefined, ["web_read"])).toBe(false);
});

it.each([
  [12345, "pt-BR", "12.345"],
  [12345, "en", "12,345"],
  [1234, "es", "1.234"],
  [undefined, "es", "Sin medición"],
  [Number.NaN, "en", "Not measured"],
])("figure %s in %s reads %s", (value, locale, text) => {
  expect(formatFigure(value, locale)).toBe(text);
});

describe("diagnosticSummary", () => {
  const base = { now: new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)), preferences: DEFAULT_APPEARANCE, locale: "es", flows: 2 };

  it("without a chat: no scope, no agent counts, null context, retain left out when unknown", () => {
    const summary = JSON.parse(diagnosticSummary({ ...base, consent: "yes", retain: undefined }));
    expect(Object.keys(summary)).toEqual(["product", "version", "created_at", "preferences", "locale", "connection", "scope_mode", "counts", "context"]);
    expect(summary).toMatchObject({
      product: "KAVRO by TARNOSK",
      version: "KAVRO para Linux",
      created_at: "2026-01-02T03:04:05.006Z",
      connection: "DISCONNECTED",
      scope_mode: "NOT_AVAILABLE",
      counts: { saved_flows: 2 },
      context: null,
    });
  });

  it("with a chat: counts in order, indented by two spaces", () => {
    const text = diagnosticSummary({
      ...base,
      consent: true,
      retain: false,
      agent: { mode: "Automatic", events: [{}, {}], missions: [{ id: "m" }] } as unknown as AgentState,
      context: { active_tokens: 10 },
      attachments: 3,
    });
    expect(text).toContain('\n  "history_retained": false,');
    const summary = JSON.parse(text);
    expect(summary.connection).toBe("CONNECTED");
    expect(summary.scope_mode).toBe("Automatic");
    expect(Object.entries(summary.counts)).toEqual([
      ["events", 2],
      ["missions", 1],
      ["attachments", 3],
      ["saved_flows", 2],
    ]);
    expect(summary.context).toEqual({ active_tokens: 10 });
  });
});
