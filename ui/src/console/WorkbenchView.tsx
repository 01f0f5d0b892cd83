// The projects view: projects of every workspace, the active workspace's folder and work plans, and
// the advanced organisation of workspaces, projects and plans.
import { namespaceLookup } from "../i18n";
import { useWorkspaceStore } from "../stores/workspace";
import { chooseRequestKind } from "./consoleSend";
import { EMPTY_BLUEPRINT, patchPage, runConsoleAction, useConsolePage } from "./consolePage";
import { authorizeFolder } from "./folderActions";
import { FolderCard } from "./FolderCard";
import { PreviewCard } from "./PreviewCard";
import {
  createProject,
  createWorkspace,
  deleteWorkspace,
  exportBlueprint,
  newConversation,
  openProject,
  renameWorkspace,
  saveBlueprint,
  saveProject,
  selectWorkspace,
} from "./workspaceRecords";

export const FOLDER_PLACEHOLDER = "/home/…";

export function WorkbenchView() {
  const product = namespaceLookup("product");
  const r3 = namespaceLookup("r3");
  const data = useWorkspaceStore();
  const page = useConsolePage();
  const workspace = data.workspaces.find((entry) => entry.id === data.activeWorkspace);
  const project = data.projects.find((entry) => entry.id === data.activeProject);
  const blueprints = data.blueprints.filter((entry) => entry.workspaceId === data.activeWorkspace);
  const projectForm = (
    <>
      <label>
        {product("projectName")}
        <input maxLength={120} value={page.projectName} onChange={(event) => patchPage({ projectName: event.target.value })} />
      </label>
      <label>
        {product("description")}
        <textarea maxLength={4000} value={page.projectDescription} onChange={(event) => patchPage({ projectDescription: event.target.value })} />
      </label>
    </>
  );
  const create = () => createProject(page.projectName, page.projectDescription);
  const welcome = (
    <>
      <h2>{product("welcome")}</h2>
      <p>{product("workspaceHint")}</p>
    </>
  );

  return (
    <div className="console-view workbench-view">
      {welcome}
      <section className="console-card">
        <h3>{product("newProject")}</h3>
        {projectForm}
        <button type="button" className="primary" disabled={!page.projectName.trim()} onClick={create}>
          {product("create")}
        </button>
      </section>
      <section className="console-card">
        <h3>{product("workbench")}</h3>
        {data.projects.length === 0 ? (
          <p className="console-empty">{product("projectEmpty")}</p>
        ) : (
          <ul className="project-list">
            {data.projects.map((entry) => (
              <li key={entry.id}>
                <button type="button" aria-current={entry.id === data.activeProject} onClick={() => openProject(entry.workspaceId, entry.id)}>
                  <strong>{entry.name}</strong>
                  <span>{entry.description || product("projectOpen")}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
      {workspace && (
        <section className="console-card active-workspace">
          <h3>{workspace.name}</h3>
          <p className="console-hint">{product("projectHint")}</p>
          <div className="console-row">
            <button type="button" onClick={newConversation}>
              {product("newConversation")}
            </button>
            <button type="button" onClick={() => chooseRequestKind("BLUEPRINT")}>
              {r3("proposeBlueprint")}
            </button>
          </div>
          <FolderCard />
          {blueprints.map((blueprint) => (
            <article key={blueprint.id} className="console-card blueprint-card">
              <h4>{blueprint.objective}</h4>
              <p>{blueprint.context}</p>
              <pre>{typeof blueprint.plan === "string" ? blueprint.plan : JSON.stringify(blueprint.plan, null, 2)}</pre>
              <p className="console-hint">{product("draftOnly")}</p>
            </article>
          ))}
        </section>
      )}
      <details className="project-manage">
        <summary>{product("projectManage")}</summary>
        <label>
          {product("workspace")}
          <select value={data.activeWorkspace} onChange={(event) => selectWorkspace(event.target.value)}>
            <option value="">—</option>
            {data.workspaces.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.name}
              </option>
            ))}
          </select>
        </label>
        {welcome}
        <section className="console-card">
          <h3>{product("workspace")}</h3>
          <label>
            {product("name")}
            <input maxLength={120} value={page.workspaceName} onChange={(event) => patchPage({ workspaceName: event.target.value })} />
          </label>
          <div className="console-row">
            <button type="button" disabled={!page.workspaceName.trim()} onClick={() => createWorkspace(page.workspaceName)}>
              {product("create")}
            </button>
            <button type="button" disabled={!workspace || !page.workspaceName.trim()} onClick={() => renameWorkspace(page.workspaceName)}>
              {product("rename")}
            </button>
            <button
              type="button"
              className="danger"
              disabled={!workspace}
              onClick={() => {
                const id = data.activeWorkspace;
                patchPage({ confirmation: { run: () => runConsoleAction(() => deleteWorkspace(id)) } });
              }}
            >
              {product("delete")}
            </button>
          </div>
          <p className="console-hint">{product("deleteWorkspaceDetail")}</p>
          <div className="console-row">
            <input
              aria-label={product("folder")}
              placeholder={FOLDER_PLACEHOLDER}
              value={page.folderPath}
              onChange={(event) => patchPage({ folderPath: event.target.value })}
            />
            <button type="button" disabled={!workspace || !page.folderPath.trim() || page.busy} onClick={() => void authorizeFolder(page.folderPath)}>
              {product("authorize")}
            </button>
          </div>
          <p className="console-hint">{product("permissionDetail")}</p>
        </section>
        <section className="console-card">
          <h3>{product("project")}</h3>
          {projectForm}
          <div className="console-row">
            <button type="button" disabled={!page.projectName.trim()} onClick={create}>
              {product("create")}
            </button>
            <button type="button" disabled={!project || !page.projectName.trim()} onClick={() => saveProject(page.projectName, page.projectDescription)}>
              {product("save")}
            </button>
          </div>
          {project && <p>{project.description}</p>}
        </section>
        <div className="console-columns">
          <BlueprintCard />
          <FolderCard />
        </div>
        <PreviewCard />
      </details>
    </div>
  );
}

function BlueprintCard() {
  const product = namespaceLookup("product");
  const r3 = namespaceLookup("r3");
  const form = useConsolePage((state) => state.blueprint);
  const active = useWorkspaceStore((state) => state.activeWorkspace);
  const blueprints = useWorkspaceStore((state) => state.blueprints).filter((entry) => entry.workspaceId === active);
  const edit = (patch: Partial<typeof form>) => patchPage({ blueprint: { ...useConsolePage.getState().blueprint, ...patch } });
  const choose = (id: string) => {
    const chosen = blueprints.find((entry) => entry.id === id);
    patchPage({
      blueprint: chosen
        ? { id, objective: chosen.objective, context: chosen.context, plan: typeof chosen.plan === "string" ? chosen.plan : JSON.stringify(chosen.plan, null, 2) }
        : EMPTY_BLUEPRINT,
    });
  };
  return (
    <section className="console-card blueprint-form">
      <h3>{product("blueprint")}</h3>
      <button type="button" onClick={() => chooseRequestKind("BLUEPRINT")}>
        {r3("proposeBlueprint")}
      </button>
      <select aria-label={product("blueprint")} value={form.id} onChange={(event) => choose(event.target.value)}>
        <option value="">{product("new")}</option>
        {blueprints.map((entry) => (
          <option key={entry.id} value={entry.id}>
            {entry.objective}
          </option>
        ))}
      </select>
      <label>
        {product("objective")}
        <input maxLength={2000} value={form.objective} onChange={(event) => edit({ objective: event.target.value })} />
      </label>
      <label>
        {product("context")}
        <textarea maxLength={12000} value={form.context} onChange={(event) => edit({ context: event.target.value })} />
      </label>
      <label>
        {product("plan")}
        <textarea maxLength={12000} value={form.plan} onChange={(event) => edit({ plan: event.target.value })} />
      </label>
      <div className="console-row">
        <button type="button" disabled={!form.objective.trim() || !active} onClick={saveBlueprint}>
          {product("save")}
        </button>
        <button type="button" onClick={exportBlueprint}>
          {product("export")}
        </button>
      </div>
      <p className="console-hint">{product("draftOnly")}</p>
    </section>
  );
}
