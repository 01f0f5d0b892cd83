// Folders authorised for reading, per workspace: the root id the back-end gave, kept in page memory
// only. A reload forgets them; the workspace's stored path lets the person authorise it again.
import { invokeCommand } from "../bridge";

const roots = new Map<string, string>();

export function hasWorkspaceFolder(workspace: string): boolean {
  return roots.has(workspace);
}

export function workspaceFolderRoot(workspace: string): string | undefined {
  return roots.get(workspace);
}

/** Withdraws the workspace's authorisation, if any; it is forgotten even when the back-end refuses. */
export async function closeWorkspaceFolder(workspace: string): Promise<void> {
  const root = roots.get(workspace);
  if (root === undefined) return;
  roots.delete(workspace);
  await invokeCommand("workspace_close", { rootId: root });
}

/** Authorises a folder (the typed path, or one chosen in the folder dialog) and gives its path. */
export async function openWorkspaceFolder(workspace: string, path?: string): Promise<string> {
  await closeWorkspaceFolder(workspace);
  const grant = await invokeCommand("workspace_open", { path: path ?? null, consent: true, workspaceId: workspace });
  roots.set(workspace, grant.id);
  return grant.path;
}

export function listWorkspaceFolder(workspace: string, relative = "") {
  return invokeCommand("workspace_list", { rootId: roots.get(workspace) ?? "", relative });
}

export function readWorkspaceFile(workspace: string, relative: string) {
  return invokeCommand("workspace_read", { rootId: roots.get(workspace) ?? "", relative });
}

export function inspectWorkspaceRepository(workspace: string, relative?: string) {
  return invokeCommand("repository_inspect", { rootId: roots.get(workspace) ?? "", relative: relative ?? null });
}
