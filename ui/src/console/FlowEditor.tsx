// The flow editor: the selected flow's name, checks and export, the controls between stages, the
// drawing of its dependencies and its nodes.
import { memo, useState } from "react";
import { NODE_TYPES } from "../flows/flows";
import { namespaceLookup, translateText as t } from "../i18n";
import { useWorkspaceStore, type Flow, type FlowNode } from "../stores/workspace";
import { chooseRequestKind } from "./consoleSend";
import { patchPage, useConsolePage } from "./consolePage";
import {
  addNode,
  CAPABILITIES,
  changeFlow,
  changeNode,
  createFlow,
  deleteFlow,
  exportFlow,
  MAX_NODES,
  moveNode,
  removeNode,
  saveFlow,
  setCapability,
  setControlsFromText,
  validateFlow,
} from "./flowRecords";

export const ROW_HEIGHT = 105;

export function FlowEditor() {
  const product = namespaceLookup("product");
  const r3 = namespaceLookup("r3");
  const active = useWorkspaceStore((state) => state.activeWorkspace);
  const all = useWorkspaceStore((state) => state.flows);
  const flows = all.filter((flow) => flow.workspaceId === active);
  const page = useConsolePage();
  const flow = flows.find((entry) => entry.id === page.selectedFlow);

  return (
    <div className="flow-editor">
      <button type="button" onClick={() => chooseRequestKind("FLOW")}>
        {r3("proposeFlow")}
      </button>
      <div className="console-row">
        <input aria-label={product("name")} maxLength={120} value={page.flowName} onChange={(event) => patchPage({ flowName: event.target.value })} />
        <button type="button" disabled={!active || !page.flowName.trim()} onClick={() => createFlow(page.flowName)}>
          {product("create")}
        </button>
        <select aria-label={product("flows")} value={flow ? flow.id : ""} onChange={(event) => patchPage({ selectedFlow: event.target.value })}>
          <option value="">—</option>
          {flows.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {entry.name}
            </option>
          ))}
        </select>
      </div>
      <p className="console-hint">{product("noExecution")}</p>
      {flow && <SelectedFlow key={flow.id} flow={flow} />}
    </div>
  );
}

function SelectedFlow({ flow }: { flow: Flow }) {
  const product = namespaceLookup("product");
  const page = useConsolePage();
  const [controls, setControls] = useState(() => JSON.stringify(flow.controls ?? [], null, 2));

  return (
    <>
      <div className="console-row">
        <input
          aria-label={product("rename")}
          maxLength={120}
          value={flow.name}
          onChange={(event) => changeFlow(flow.id, (current) => ({ ...current, name: event.target.value }))}
        />
        <button type="button" onClick={saveFlow}>
          {product("save")}
        </button>
        <button type="button" onClick={() => validateFlow(flow)}>
          {product("validate")}
        </button>
        <button type="button" onClick={() => exportFlow(flow)}>
          {product("export")}
        </button>
        <button type="button" className="danger" onClick={() => patchPage({ confirmation: { run: () => deleteFlow(flow.id) } })}>
          {product("delete")}
        </button>
      </div>
      <details className="flow-controls">
        <summary>{t("Condiciones y datos entre etapas")}</summary>
        <p className="console-hint">
          {t(
            "Los controles usan resultados observados de dependencias directas. Una condición falsa omite esa rama; los permisos siempre se comprueban antes de ejecutar.",
          )}
        </p>
        <label>
          {t("Controles del Flow en JSON")}
          <textarea
            maxLength={50000}
            value={controls}
            onChange={(event) => setControls(event.target.value)}
            onBlur={() => setControlsFromText(useWorkspaceStore.getState().flows.find((entry) => entry.id === flow.id) ?? flow, controls)}
          />
        </label>
      </details>
      <DependencyDrawing nodes={flow.nodes} />
      <ol className="flow-nodes">
        {flow.nodes.map((node, index) => (
          <NodeRow key={node.id} flow={flow} node={node} index={index} />
        ))}
      </ol>
      <div className="console-row add-node">
        <select aria-label={product("type")} value={page.nodeType} onChange={(event) => patchPage({ nodeType: event.target.value })}>
          {NODE_TYPES.map((type) => (
            <option key={type} value={type}>
              {product(type)}
            </option>
          ))}
        </select>
        <input aria-label={product("name")} maxLength={200} value={page.nodeLabel} onChange={(event) => patchPage({ nodeLabel: event.target.value })} />
        <button
          type="button"
          disabled={!page.nodeLabel.trim() || flow.nodes.length >= MAX_NODES}
          onClick={() => {
            addNode(flow.id, page.nodeType, page.nodeLabel);
            patchPage({ nodeLabel: "" });
          }}
        >
          {product("addNode")}
        </button>
      </div>
    </>
  );
}

/** One curve from each dependency's row to its dependent's row, at the right of the node list. */
export function DependencyDrawing({ nodes }: { nodes: FlowNode[] }) {
  const product = namespaceLookup("product");
  const y = (index: number) => index * ROW_HEIGHT + 45;
  const paths: Array<{ key: string; d: string }> = [];
  nodes.forEach((node, i) => {
    for (const dependency of node.dependencies) {
      const r = nodes.findIndex((candidate) => candidate.id === dependency);
      if (r < 0) continue;
      paths.push({ key: `${node.id}-${dependency}`, d: `M 310 ${y(r)} C 440 ${y(r)} 440 ${y(i)} 310 ${y(i)}` });
    }
  });
  return (
    <svg role="img" aria-label={product("dependencies")} width="100%" height={Math.max(100, ROW_HEIGHT * nodes.length)}>
      {paths.map((path) => (
        <path key={path.key} d={path.d} fill="none" stroke="#00E5FF" strokeWidth={2} />
      ))}
    </svg>
  );
}

// A row lists every other node as a possible dependency: with a hundred nodes that is 10,000
// options, so rows are drawn again only when the flow itself changes, not on every key typed in
// the editor's other fields.
const NodeRow = memo(function NodeRow({ flow, node, index }: { flow: Flow; node: FlowNode; index: number }) {
  const product = namespaceLookup("product");
  const change = (f: (node: FlowNode) => FlowNode) => changeNode(flow.id, node.id, f);
  const proposal = node.proposal;
  const setField = (field: "path" | "query" | "text", value: string) =>
    change((current) => (current.proposal ? { ...current, proposal: { ...current.proposal, [field]: value } } : current));

  return (
    <li className="flow-node">
      <span className="pill">{product(node.type)}</span>
      <input aria-label={product("name")} maxLength={200} value={node.label} onChange={(event) => change((current) => ({ ...current, label: event.target.value }))} />
      <label>
        {t("Capacidad ejecutable")}
        <select value={proposal?.capability ?? ""} onChange={(event) => setCapability(flow.id, node.id, event.target.value)}>
          <option value="">{product("draftOnly")}</option>
          {CAPABILITIES.map((capability) => (
            <option key={capability} value={capability}>
              {capability}
            </option>
          ))}
        </select>
      </label>
      {proposal && (
        <>
          <label>
            {t("Ruta relativa")}
            <input value={proposal.path} onChange={(event) => setField("path", event.target.value)} />
          </label>
          <label>
            {t("Consulta o perfil")}
            <input value={proposal.query} onChange={(event) => setField("query", event.target.value)} />
          </label>
          <label>
            {t("Contenido")}
            <textarea maxLength={262144} value={proposal.text} onChange={(event) => setField("text", event.target.value)} />
          </label>
        </>
      )}
      <select
        multiple
        aria-label={product("dependencies")}
        value={node.dependencies}
        onChange={(event) => {
          const chosen = [...event.target.selectedOptions].map((option) => option.value);
          change((current) => ({ ...current, dependencies: chosen }));
        }}
      >
        {flow.nodes
          .filter((other) => other.id !== node.id)
          .map((other) => (
            <option key={other.id} value={other.id}>
              {other.label}
            </option>
          ))}
      </select>
      <div className="console-row">
        <button type="button" aria-label={product("moveUp")} disabled={index === 0} onClick={() => moveNode(flow.id, index, -1)}>
          ↑
        </button>
        <button type="button" aria-label={product("moveDown")} disabled={index === flow.nodes.length - 1} onClick={() => moveNode(flow.id, index, 1)}>
          ↓
        </button>
        <button type="button" onClick={() => removeNode(flow.id, node.id)}>
          {product("remove")}
        </button>
      </div>
    </li>
  );
});
