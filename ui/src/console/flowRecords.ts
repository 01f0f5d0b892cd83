// Flow drafts of the older views: templates, the editor's changes to nodes and controls, import
// and export. Every change lands in the workspace store.
import { offerDownload } from "../download";
import { checkFlowControls, checkFlowGraph, importFlow } from "../flows/flows";
import { namespaceLookup } from "../i18n";
import { useWorkspaceStore, type Flow, type FlowNode } from "../stores/workspace";
import { patchPage } from "./consolePage";

export const MAX_NODES = 100;
export const CAPABILITIES = [
  "list_files",
  "read_file",
  "search",
  "inspect_project",
  "write_file",
  "verify_json",
  "report",
  "export_docx",
  "isolated_command",
];

export type FlowTemplate = "documents" | "project" | "content";
const TEMPLATES: Record<FlowTemplate, [name: string, labels: [string, string, string]]> = {
  documents: ["flowDocuments", ["selectDocuments", "extractInfo", "summarize"]],
  project: ["flowProject", ["selectProject", "reviewCode", "recommendations"]],
  content: ["flowContent", ["topic", "outline", "draftContent"]],
};
const TEMPLATE_TYPES = ["Mission", "Model", "Result"];

const store = () => useWorkspaceStore.getState();
const product = (key: string) => namespaceLookup("product")(key);

/** Three chained nodes named in the language of the moment. */
export function flowFromTemplate(template: FlowTemplate, workspace: string): Flow {
  const [name, labels] = TEMPLATES[template];
  const nodes: FlowNode[] = [];
  labels.forEach((label, index) => {
    const id = crypto.randomUUID();
    nodes.push({ id, type: TEMPLATE_TYPES[index], label: product(label), dependencies: index === 0 ? [] : [nodes[index - 1].id] });
  });
  return { id: crypto.randomUUID(), workspaceId: workspace, name: product(name), nodes };
}

/** Adds the flow and selects it, recording the action when one is named. */
export function addFlow(flow: Flow, action?: string): void {
  store().update({ flows: [...store().flows, flow] });
  patchPage({ selectedFlow: flow.id });
  if (action) store().event(action);
}

export function createFlow(name: string): void {
  addFlow({ id: crypto.randomUUID(), workspaceId: store().activeWorkspace, name: name.trim(), nodes: [] }, "flow.create");
}

export function changeFlow(id: string, change: (flow: Flow) => Flow): void {
  store().update({ flows: store().flows.map((flow) => (flow.id === id ? change(flow) : flow)) });
}

export function changeNode(flowId: string, nodeId: string, change: (node: FlowNode) => FlowNode): void {
  changeFlow(flowId, (flow) => ({ ...flow, nodes: flow.nodes.map((node) => (node.id === nodeId ? change(node) : node)) }));
}

export function addNode(flowId: string, type: string, label: string): void {
  const flow = store().flows.find((entry) => entry.id === flowId);
  if (!flow || flow.nodes.length >= MAX_NODES || !label.trim()) return;
  changeFlow(flowId, (current) => ({
    ...current,
    nodes: [...current.nodes, { id: crypto.randomUUID(), type, label: label.trim(), dependencies: [] }],
  }));
  store().event("flow.node.add");
}

/** Removes the node and every dependency on it. */
export function removeNode(flowId: string, nodeId: string): void {
  changeFlow(flowId, (flow) => ({
    ...flow,
    nodes: flow.nodes
      .filter((node) => node.id !== nodeId)
      .map((node) => ({ ...node, dependencies: node.dependencies.filter((dependency) => dependency !== nodeId) })),
  }));
}

/** Swaps the node with its neighbour before (-1) or after (+1). */
export function moveNode(flowId: string, index: number, step: -1 | 1): void {
  changeFlow(flowId, (flow) => {
    const target = index + step;
    if (target < 0 || target >= flow.nodes.length) return flow;
    const nodes = [...flow.nodes];
    [nodes[index], nodes[target]] = [nodes[target], nodes[index]];
    return { ...flow, nodes };
  });
}

/** Sets the node's capability, keeping the proposal's other fields; none removes the proposal. */
export function setCapability(flowId: string, nodeId: string, capability: string): void {
  changeNode(flowId, nodeId, (node) => {
    if (!capability) {
      const { proposal: _removed, ...rest } = node;
      return rest;
    }
    return { ...node, proposal: { path: "", text: "", query: "", ...node.proposal, capability } };
  });
}

export function saveFlow(): void {
  store().event("flow.save");
  patchPage({ notice: product("saved") });
}

export function validateFlow(flow: Flow): void {
  const problems = checkFlowGraph(flow.nodes);
  store().event("flow.validate", problems.length ? "INVALID" : "STRUCTURE_VALID");
  patchPage({ notice: product(problems.length ? "invalid" : "valid") });
}

export function exportFlow(flow: Flow): void {
  offerDownload("kavro-flow.json", JSON.stringify(flow, null, 2));
}

export function deleteFlow(id: string): void {
  store().update({ flows: store().flows.filter((flow) => flow.id !== id) });
  patchPage({ selectedFlow: "" });
  store().event("flow.delete");
}

/** Replaces the flow's controls with the checked text; anything unreadable changes nothing. */
export function setControlsFromText(flow: Flow, text: string): void {
  try {
    const controls = checkFlowControls(JSON.parse(text), flow.nodes);
    changeFlow(flow.id, (current) => ({ ...current, controls }));
    patchPage({ notice: product("saved") });
  } catch {
    patchPage({ notice: product("invalid") });
  }
}

/** Reads a pasted flow into the active workspace; a refusal is thrown with its code. */
export function importFlowText(text: string): void {
  addFlow(importFlow(text, store().activeWorkspace), "flow.import");
  patchPage({ importText: "" });
}
