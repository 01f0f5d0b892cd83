// The automations view: templates, a flow proposed by the model, the workspace's drafts and the run
// of a draft in the active chat.
import { runFlow } from "../chat/agentControls";
import type { FlowControl } from "../commandRecords";
import { namespaceLookup, translateText as t } from "../i18n";
import { useWorkspaceStore } from "../stores/workspace";
import { chooseRequestKind } from "./consoleSend";
import { patchPage, runConsoleAction, useConsolePage } from "./consolePage";
import { FlowEditor } from "./FlowEditor";
import { addFlow, flowFromTemplate, importFlowText, type FlowTemplate } from "./flowRecords";

const TEMPLATES: Array<[FlowTemplate, string]> = [
  ["documents", "flowDocuments"],
  ["project", "flowProject"],
  ["content", "flowContent"],
];

export function FlowsView() {
  const product = namespaceLookup("product");
  const active = useWorkspaceStore((state) => state.activeWorkspace);
  const flows = useWorkspaceStore((state) => state.flows).filter((flow) => flow.workspaceId === active);
  const page = useConsolePage();
  const flow = flows.find((entry) => entry.id === page.selectedFlow);
  const assigned = !!flow && flow.nodes.length > 0 && flow.nodes.every((node) => !!node.proposal);

  const propose = () => {
    chooseRequestKind("FLOW");
    patchPage({ composer: product("flowPrompt") + useConsolePage.getState().flowDescription });
  };

  return (
    <div className="console-view flows-view">
      <h2>{product("flowHero")}</h2>
      <p>{product("flowIntro")}</p>
      <div className="console-shortcuts">
        {TEMPLATES.map(([template, key]) => (
          <button key={template} type="button" disabled={!active} onClick={() => addFlow(flowFromTemplate(template, active), "flow.create")}>
            {product(key)} ＋
          </button>
        ))}
      </div>
      <section className="console-card">
        <h3>{product("flowCustom")}</h3>
        <label>
          {product("flowDescription")}
          <textarea maxLength={2000} value={page.flowDescription} onChange={(event) => patchPage({ flowDescription: event.target.value })} />
        </label>
        <button type="button" onClick={propose}>
          {product("flowPlan")}
        </button>
      </section>
      <section className="console-card">
        <h3>{product("savedFlows")}</h3>
        {flows.length === 0 ? (
          <p className="console-empty">{product("empty")}</p>
        ) : (
          <ul className="saved-flows">
            {flows.map((entry) => (
              <li key={entry.id}>
                <button type="button" aria-current={entry.id === page.selectedFlow} onClick={() => patchPage({ selectedFlow: entry.id })}>
                  <strong>{entry.name}</strong>
                  <span>{product("flowDraft")}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        {flow && (
          <div className="selected-flow">
            <h4>{flow.name}</h4>
            <ol>
              {flow.nodes.map((node) => (
                <li key={node.id}>{node.label}</li>
              ))}
            </ol>
            <p className="console-hint">{assigned ? t("Capacidades asignadas; permisos comprobados al ejecutar.") : product("flowDraft")}</p>
            <button type="button" className="primary" disabled={page.busy || !assigned} onClick={() => void runConsoleAction(() => runFlow({ ...flow, controls: flow.controls as FlowControl[] | undefined }))}>
              {t("Ejecutar Flow en el chat activo")}
            </button>
          </div>
        )}
      </section>
      <details className="edit-flow">
        <summary>{product("editFlow")}</summary>
        <FlowEditor />
        <section className="console-card">
          <h3>{product("import")}</h3>
          <label>
            {product("importHint")}
            <textarea maxLength={100000} value={page.importText} onChange={(event) => patchPage({ importText: event.target.value })} />
          </label>
          <button type="button" disabled={!active} onClick={() => void runConsoleAction(() => importFlowText(useConsolePage.getState().importText))}>
            {product("import")}
          </button>
        </section>
      </details>
    </div>
  );
}
