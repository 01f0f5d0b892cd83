import { describe, expect, it } from "vitest";
import { checkFlowControls, checkFlowGraph, hasSensitivePattern, importFlow } from "./flows";
import type { FlowNode } from "../stores/workspace";

const node = (id: string, dependencies: string[] = [], extra: Partial<FlowNode> = {}): FlowNode => ({ id, type: "Capability", label: id, dependencies, ...extra });
const codeOf = (f: () => unknown) => {
  try {
    f();
    return "ok";
  } catch (error) {
    return (error as Error).message;
  }
};

describe("checkFlowGraph", () => {
  it.each([
    [[node("a"), node("b", ["a"])], []],
    [[node("a", ["b"]), node("b", ["a"])], ["cycle"]],
    [[node("a"), node("a")], ["duplicate"]],
    [[node("a", ["z"])], ["dependency"]],
    [[node("a", [], { label: "x".repeat(201) })], ["node"]],
    [[node("a", [], { type: "Robot" }), node("b", ["b"])], ["node", "cycle"]],
  ])("%#", (nodes, problems) => {
    expect(checkFlowGraph(nodes)).toEqual(problems);
  });
});

describe("checkFlowControls", () => {
  const nodes = [node("a"), node("b", ["a"], { proposal: { capability: "read_file", path: "", text: "", query: "" } }), node("c", ["a"], { proposal: { capability: "write_file", path: "", text: "", query: "" } })];
  it.each([
    [undefined, "ok"],
    [{}, "INVALID_FLOW_CONTROLS"],
    [[{ step: "b", retry: { max_attempts: 3 } }], "ok"],
    [[{ step: "c", retry: { max_attempts: 3 } }], "INVALID_FLOW_RETRY"],
    [[{ step: "b", retry: { max_attempts: "3" } }], "INVALID_FLOW_RETRY"],
    [[{ step: "b", condition: { source: "a", pointer: "/x~1y", equals: true } }], "ok"],
    [[{ step: "b", condition: { source: "a", pointer: "/x~2y", equals: true } }], "INVALID_FLOW_CONTROLS"],
    [[{ step: "b", condition: { source: "c", pointer: "", equals: 1 } }], "INVALID_FLOW_CONTROLS"],
    [[{ step: "b", condition: { source: "a", pointer: "" } }], "INVALID_FLOW_CONTROLS"],
    [[{ step: "b" }, { step: "b" }], "INVALID_FLOW_CONTROLS"],
    [[{ step: "b", bindings: [{ field: "text", source: "a", pointer: "" }, { field: "text", source: "a", pointer: "" }] }], "INVALID_FLOW_CONTROLS"],
    [[{ step: "b", bindings: [{ field: "query", source: "a", pointer: "/q", prefix: "password=" }] }], "SENSITIVE_FLOW_CONTROLS"],
    [[{ step: "b", extra: 1 }], "INVALID_FLOW_CONTROLS"],
  ])("%j → %s", (controls, code) => {
    expect(codeOf(() => checkFlowControls(controls, nodes))).toBe(code);
  });
});

describe("importFlow", () => {
  const flow = (nodes: unknown[], extra: object = {}) => JSON.stringify({ name: "Flujo", nodes, ...extra });
  it("keeps only the known fields and fills the proposal", () => {
    const imported = importFlow(
      flow([{ id: "a", type: "Capability", label: "Leer", dependencies: [], proposal: { capability: "read_file", path: "x" }, color: "red" }], { extra: 1 }),
      "w1",
    );
    expect(imported).toMatchObject({ workspaceId: "w1", name: "Flujo", controls: [] });
    expect(imported.nodes).toEqual([{ id: "a", type: "Capability", label: "Leer", dependencies: [], proposal: { capability: "read_file", path: "x", text: "", query: "" } }]);
  });

  it.each([
    ["x".repeat(100001), "FLOW_SIZE_LIMIT"],
    [flow(Array.from({ length: 101 }, (_, i) => ({ id: `n${i}`, type: "Result", label: "n", dependencies: [] }))), "INVALID_FLOW"],
    [flow([{ id: "a", type: "Capability", label: "a", dependencies: [], proposal: { capability: "read_file", path: 3 } }]), "INVALID_PROPOSAL"],
    [flow([{ id: "a", type: "Capability", label: "a", dependencies: ["a"] }]), "INVALID_FLOW"],
    [flow([{ id: "a", label: "a" }]), "INVALID_FLOW"],
    ["[1]", "INVALID_FLOW"],
  ])("%# → %s", (text, code) => {
    expect(codeOf(() => importFlow(text, "w"))).toBe(code);
  });

  it("lets a JSON syntax error through", () => {
    expect(() => importFlow("{", "w")).toThrow(SyntaxError);
  });
});

describe("hasSensitivePattern", () => {
  it.each([
    ["-----BEGIN RSA PRIVATE KEY-----", true],
    ["clave sk-proj-abc", true],
    ["token ghp_abc y github_pat_x", true],
    ["AKIAIOSFODNN7EXAMPLE", true],
    ['"private_key": "x"', true],
    ['API-Key" : x', true],
    ["Password = hunter2", true],
    ["Authorization: Bearer abc", true],
    ["Resume el informe de ventas y la clave del éxito", false],
  ])("%s → %s", (text, expected) => {
    expect(hasSensitivePattern(text)).toBe(expected);
  });
});
