// The records the older views keep in the workspace store: workspaces, projects, sessions and
// work plans, each change recorded as an event of its workspace.
import { invokeCommand } from "../bridge";
import { offerDownload } from "../download";
import { namespaceLookup } from "../i18n";
import { useWorkspaceStore, type Session } from "../stores/workspace";
import { patchPage, useConsolePage } from "./consolePage";
import { closeWorkspaceFolder } from "./folders";
import { useGatewayConsole } from "./gatewayConsole";

const store = () => useWorkspaceStore.getState();

export function createWorkspace(name: string): void {
  const id = crypto.randomUUID();
  store().update({ workspaces: [...store().workspaces, { id, name: name.trim() }], activeWorkspace: id, activeProject: "", activeSession: "" });
  store().event("workspace.create", "COMPLETED", {}, id);
}

/** A project always starts its own workspace of the same name. */
export function createProject(name: string, description: string): void {
  const trimmed = name.trim();
  const workspace = crypto.randomUUID();
  const project = crypto.randomUUID();
  store().update({
    workspaces: [...store().workspaces, { id: workspace, name: trimmed }],
    projects: [...store().projects, { id: project, workspaceId: workspace, name: trimmed, description }],
    activeWorkspace: workspace,
    activeProject: project,
    activeSession: "",
  });
  store().event("project.create", "COMPLETED", { project }, workspace);
}

export function renameWorkspace(name: string): void {
  const id = store().activeWorkspace;
  if (!id) return;
  store().update({ workspaces: store().workspaces.map((workspace) => (workspace.id === id ? { ...workspace, name: name.trim() } : workspace)) });
  store().event("workspace.rename");
}

export function saveProject(name: string, description: string): void {
  const id = store().activeProject;
  if (!id) return;
  store().update({ projects: store().projects.map((project) => (project.id === id ? { ...project, name: name.trim(), description } : project)) });
  store().event("project.update");
}

export function selectWorkspace(id: string): void {
  store().update({ activeWorkspace: id, activeProject: "", activeSession: "" });
}

/** Makes the project's workspace active first (which clears the project), then the project. */
export function openProject(workspace: string, project: string): void {
  selectWorkspace(workspace);
  store().update({ activeProject: project });
}

/** A new empty session of the active workspace, made active; kept only if the policy retains it. */
export function startSession(): Session {
  const session: Session = {
    id: crypto.randomUUID(),
    workspaceId: store().activeWorkspace,
    name: namespaceLookup("product")("conversation"),
    retain: useGatewayConsole.getState().snapshot?.policy?.retain === true,
    messages: [],
  };
  if (store().activeProject) session.projectId = store().activeProject;
  store().update({ sessions: [...store().sessions, session], activeSession: session.id });
  return session;
}

export function newConversation(): void {
  patchPage({ chatOpen: true });
  startSession();
  store().update({ view: "chat" });
  store().event("conversation.create");
}

export function deleteSession(id: string): void {
  store().update({ sessions: store().sessions.filter((session) => session.id !== id), activeSession: "" });
  store().event("conversation.delete");
}

/**
 * Forgets the workspace's gateway memory (the back-end asks the person natively), withdraws its
 * folder, then removes it with every record of it. Nothing is removed when the memory is kept.
 */
export async function deleteWorkspace(id: string): Promise<void> {
  await invokeCommand("gateway_memory", { workspace: id, action: "delete", text: null, traceId: null, score: null });
  await closeWorkspaceFolder(id);
  const s = store();
  const other = <T extends { workspaceId: string }>(records: T[]) => records.filter((record) => record.workspaceId !== id);
  s.update({
    workspaces: s.workspaces.filter((workspace) => workspace.id !== id),
    projects: other(s.projects),
    sessions: other(s.sessions),
    blueprints: other(s.blueprints),
    flows: other(s.flows),
    events: other(s.events),
    activeWorkspace: "",
    activeProject: "",
    activeSession: "",
  });
}

/** Saves the blueprint form as a draft of the active workspace; it stays selected for editing. */
export function saveBlueprint(): void {
  const form = useConsolePage.getState().blueprint;
  if (!form.objective.trim()) return;
  const id = form.id || crypto.randomUUID();
  const s = store();
  const blueprint = {
    id,
    workspaceId: s.activeWorkspace,
    projectId: s.activeProject || undefined,
    objective: form.objective,
    context: form.context,
    plan: form.plan,
    status: "DRAFT" as const,
  };
  s.update({ blueprints: [...s.blueprints.filter((entry) => entry.id !== id), blueprint] });
  patchPage({ blueprint: { ...form, id }, notice: namespaceLookup("product")("draftOnly") });
  s.event("blueprint.save");
}

export function exportBlueprint(): void {
  const { objective, context, plan } = useConsolePage.getState().blueprint;
  offerDownload("kavro-blueprint.json", JSON.stringify({ objective, context, plan, status: "DRAFT" }, null, 2));
}

/** Puts text on the clipboard through a temporary text area. */
export function copyText(text: string): void {
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  document.execCommand("copy");
  area.remove();
}
