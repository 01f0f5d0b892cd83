// What the folder card does: authorise a folder for the active workspace, walk its directories and
// read a file, each shown only while the workspace is still the active one.
import { useWorkspaceStore } from "../stores/workspace";
import { patchPage, runConsoleAction, useConsolePage } from "./consolePage";
import { listWorkspaceFolder, openWorkspaceFolder, readWorkspaceFile } from "./folders";
import type { FolderEntry } from "./gatewayTypes";

const store = () => useWorkspaceStore.getState();
const stillActive = (workspace: string) => store().activeWorkspace === workspace;

/** Authorises the typed path, or (none) a folder chosen in the dialog, and shows its root. */
export function authorizeFolder(path?: string): Promise<void> {
  return runConsoleAction(async () => {
    const workspace = store().activeWorkspace;
    const granted = await openWorkspaceFolder(workspace, path);
    store().update({ workspaces: store().workspaces.map((entry) => (entry.id === workspace ? { ...entry, path: granted } : entry)) });
    const entries = await listWorkspaceFolder(workspace, "");
    if (stillActive(workspace)) patchPage({ entries, directory: "", filter: "" });
    store().event("workspace.authorize", "COMPLETED", {}, workspace);
  });
}

export function openDirectory(relative: string): Promise<void> {
  return runConsoleAction(async () => {
    const workspace = store().activeWorkspace;
    const entries = await listWorkspaceFolder(workspace, relative);
    if (stillActive(workspace)) patchPage({ entries, directory: relative, filter: "" });
    store().event("directory.read", "COMPLETED", {}, workspace);
  });
}

export function openFile(relative: string): Promise<void> {
  return runConsoleAction(async () => {
    const workspace = store().activeWorkspace;
    const content = await readWorkspaceFile(workspace, relative);
    if (stillActive(workspace)) patchPage({ content, selectedPath: relative });
    store().event("file.read", "COMPLETED", {}, workspace);
  });
}

export function openEntry(entry: FolderEntry): Promise<void> {
  return entry.directory ? openDirectory(entry.path) : openFile(entry.path);
}

/** The current directory without its last part; the root when none is left. */
export function parentDirectory(directory: string): string {
  const parts = directory.split("/").filter(Boolean);
  parts.pop();
  return parts.join("/");
}

export function goBack(): Promise<void> {
  return openDirectory(parentDirectory(useConsolePage.getState().directory));
}
