// Automation flows: the graph check, the per-step controls and the import from JSON, and the
// pattern that keeps credentials out of flows and workspace texts.
import type { Flow, FlowNode } from "../stores/workspace";

export const NODE_TYPES = ["Mission", "Capability", "Approval", "Condition", "Model", "Agent", "Artifact", "Result"];
const RETRYABLE = ["read_file", "verify_json", "analyze_text", "list_files", "search"];

const SENSITIVE =
  /-----BEGIN [A-Z ]*PRIVATE KEY-----|sk-proj-|ghp_|github_pat_|AKIA|private_key|api[_-]?key["']?\s*[=:]|password\s*[=:]|authorization:\s*bearer/i;

export function hasSensitivePattern(text: string): boolean {
  return SENSITIVE.test(text);
}

type NodeLike = { id?: unknown; type?: unknown; label?: unknown; dependencies?: unknown; proposal?: unknown };

export function checkFlowGraph(nodes: NodeLike[]): string[] {
  const problems: string[] = [];
  const report = (code: string) => {
    if (!problems.includes(code)) problems.push(code);
  };
  const byId = new Map<unknown, NodeLike>();
  for (const node of nodes) {
    if (byId.has(node.id)) report("duplicate");
    byId.set(node.id, node);
  }
  const dependencies = (node: NodeLike) => (Array.isArray(node.dependencies) ? node.dependencies : []);
  const walked = new Set<unknown>();
  const walk = (node: NodeLike, path: Set<unknown>) => {
    if (walked.has(node.id)) return;
    walked.add(node.id);
    path.add(node.id);
    for (const dependency of dependencies(node)) {
      if (path.has(dependency)) report("cycle");
      else if (!byId.has(dependency)) report("dependency");
      else walk(byId.get(dependency)!, path);
    }
    path.delete(node.id);
  };
  for (const node of nodes) {
    const label = typeof node.label === "string" ? node.label : "";
    if (!NODE_TYPES.includes(node.type as string) || !label.trim() || label.length > 200) report("node");
    if (dependencies(node).some((dependency) => !byId.has(dependency))) report("dependency");
    walk(node, new Set());
  }
  return problems;
}

const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === "object" && !Array.isArray(value);
const onlyKeys = (value: Record<string, unknown>, keys: string[]) => Object.keys(value).every((key) => keys.includes(key));
const validPointer = (pointer: unknown) =>
  typeof pointer === "string" && pointer.length <= 512 && (pointer === "" || pointer.startsWith("/")) && !/~(?![01])/.test(pointer);

class FlowCodeError extends Error {}
const fail = (code: string): never => {
  throw new FlowCodeError(code);
};

export function checkFlowControls(controls: unknown, nodes: FlowNode[]): unknown[] {
  if (controls === undefined) return [];
  if (!Array.isArray(controls) || controls.length > 64) fail("INVALID_FLOW_CONTROLS");
  const seen = new Set<string>();
  for (const control of controls as unknown[]) {
    if (!isObject(control) || !onlyKeys(control, ["step", "condition", "bindings", "retry"])) fail("INVALID_FLOW_CONTROLS");
    const c = control as Record<string, unknown>;
    const node = nodes.find((candidate) => candidate.id === c.step);
    if (typeof c.step !== "string" || seen.has(c.step) || !node) fail("INVALID_FLOW_CONTROLS");
    seen.add(c.step as string);
    const validSource = (reference: Record<string, unknown>) =>
      typeof reference.source === "string" && node!.dependencies.includes(reference.source) && validPointer(reference.pointer);
    if (c.retry !== undefined) {
      const retry = c.retry;
      const ok =
        isObject(retry) &&
        onlyKeys(retry, ["max_attempts"]) &&
        (retry.max_attempts === 2 || retry.max_attempts === 3) &&
        RETRYABLE.includes(node!.proposal?.capability ?? "");
      if (!ok) fail("INVALID_FLOW_RETRY");
    }
    if (c.condition !== undefined) {
      const condition = c.condition;
      const ok =
        isObject(condition) &&
        validSource(condition) &&
        "equals" in condition &&
        onlyKeys(condition, ["source", "pointer", "equals", "negate"]) &&
        (condition.negate === undefined || typeof condition.negate === "boolean") &&
        (JSON.stringify(condition.equals) ?? "").length <= 4096;
      if (!ok) fail("INVALID_FLOW_CONTROLS");
    }
    if (c.bindings !== undefined) {
      const bindings = c.bindings;
      if (!Array.isArray(bindings) || bindings.length > 3) fail("INVALID_FLOW_CONTROLS");
      const fields = new Set<unknown>();
      for (const binding of bindings as unknown[]) {
        const ok =
          isObject(binding) &&
          validSource(binding) &&
          ["text", "path", "query"].includes(binding.field as string) &&
          !fields.has(binding.field) &&
          onlyKeys(binding, ["field", "source", "pointer", "prefix", "suffix"]) &&
          (binding.prefix === undefined || typeof binding.prefix === "string") &&
          (binding.suffix === undefined || typeof binding.suffix === "string") &&
          String(binding.prefix ?? "").length + String(binding.suffix ?? "").length <= 4096;
        if (!ok) fail("INVALID_FLOW_CONTROLS");
        fields.add((binding as Record<string, unknown>).field);
      }
    }
  }
  if (hasSensitivePattern(JSON.stringify(controls))) fail("SENSITIVE_FLOW_CONTROLS");
  return structuredClone(controls as unknown[]);
}

/** A new flow from its JSON text, or the failure code (a JSON syntax error passes through). */
export function importFlow(text: string, workspaceId: string): Flow {
  if (text.length > 100000) fail("FLOW_SIZE_LIMIT");
  const value: unknown = JSON.parse(text);
  const nodes = isObject(value) ? value.nodes : undefined;
  if (Array.isArray(nodes)) {
    for (const node of nodes) {
      if (!isObject(node) || node.proposal === undefined) continue;
      const proposal = node.proposal;
      const ok =
        isObject(proposal) &&
        typeof proposal.capability === "string" &&
        onlyKeys(proposal, ["capability", "path", "text", "query"]) &&
        Object.values(proposal).every((field) => typeof field === "string");
      if (!ok) fail("INVALID_PROPOSAL");
    }
  }
  const valid =
    isObject(value) &&
    typeof value.name === "string" &&
    value.name.length <= 200 &&
    Array.isArray(nodes) &&
    nodes.length <= 100 &&
    nodes.every(
      (node) =>
        isObject(node) &&
        typeof node.id === "string" &&
        typeof node.label === "string" &&
        Array.isArray(node.dependencies) &&
        node.dependencies.every((dependency) => typeof dependency === "string"),
    ) &&
    checkFlowGraph(nodes as NodeLike[]).length === 0;
  if (!valid) fail("INVALID_FLOW");
  const flowValue = value as Record<string, unknown>;
  const reduced: FlowNode[] = (nodes as Array<Record<string, unknown>>).map((node) => {
    const out: FlowNode = { id: node.id as string, type: node.type as string, label: node.label as string, dependencies: [...(node.dependencies as string[])] };
    if (isObject(node.proposal)) {
      const p = node.proposal as Record<string, string>;
      out.proposal = { capability: p.capability, path: p.path ?? "", text: p.text ?? "", query: p.query ?? "" };
    }
    return out;
  });
  return { id: crypto.randomUUID(), workspaceId, name: flowValue.name as string, controls: checkFlowControls(flowValue.controls, reduced), nodes: reduced };
}
