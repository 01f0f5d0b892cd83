// The page state of the older views, held while the frame lives: what the person typed in their
// forms, the folder being browsed, the message area, and the action wrapper that every back-end
// call of these views goes through.
import { create } from "zustand";
import { useWorkspaceStore } from "../stores/workspace";
import { failureText } from "../failure";
import type { FolderEntry, RepositoryFacts } from "./gatewayTypes";

export type BlueprintForm = { id: string; objective: string; context: string; plan: string };
export type PendingConfirmation = { run: () => void | Promise<void> };

export type ConsolePageData = {
  chatOpen: boolean;
  attachOpen: boolean;
  policyCard: boolean;
  /** Send was pressed with no provider connected: the line that says so is raised as an alert. */
  providerMissing: boolean;
  composer: string;
  codingTask: string;
  flowDescription: string;
  workspaceName: string;
  folderPath: string;
  projectName: string;
  projectDescription: string;
  blueprint: BlueprintForm;
  flowName: string;
  selectedFlow: string;
  nodeType: string;
  nodeLabel: string;
  importText: string;
  confirmation?: PendingConfirmation;
  error: string;
  notice: string;
  busy: boolean;
  entries: FolderEntry[];
  directory: string;
  filter: string;
  selectedPath: string;
  content: string;
  repository?: RepositoryFacts;
  /** Raised by a cancel or a workspace change: a request result of an older number is dropped. */
  requestGeneration: number;
  sending: boolean;
};

export const EMPTY_BLUEPRINT: BlueprintForm = { id: "", objective: "", context: "", plan: "" };

const initialPage: ConsolePageData = {
  chatOpen: false,
  attachOpen: false,
  policyCard: false,
  providerMissing: false,
  composer: "",
  codingTask: "",
  flowDescription: "",
  workspaceName: "",
  folderPath: "",
  projectName: "",
  projectDescription: "",
  blueprint: EMPTY_BLUEPRINT,
  flowName: "",
  selectedFlow: "",
  nodeType: "Mission",
  nodeLabel: "",
  importText: "",
  error: "",
  notice: "",
  busy: false,
  entries: [],
  directory: "",
  filter: "",
  selectedPath: "",
  content: "",
  requestGeneration: 0,
  sending: false,
};

export const useConsolePage = create<ConsolePageData>()(() => ({ ...initialPage }));

export function patchPage(patch: Partial<ConsolePageData>): void {
  useConsolePage.setState(patch);
}

/** What a change of the active workspace empties: its folder, forms, selections and messages. The
 * open state of the older chat, the notice and the busy flag stay. */
export function resetPageForWorkspace(): void {
  const { chatOpen, notice, busy, requestGeneration } = useConsolePage.getState();
  useConsolePage.setState({ ...initialPage, repository: undefined, chatOpen, notice, busy, requestGeneration: requestGeneration + 1 });
}

/** Every back-end action of the older views: its failure is shown and recorded for its workspace. */
export async function runConsoleAction(action: () => unknown): Promise<void> {
  const workspace = useWorkspaceStore.getState().activeWorkspace;
  patchPage({ error: "", notice: "", busy: true });
  try {
    await action();
  } catch (error) {
    if (useWorkspaceStore.getState().activeWorkspace === workspace) patchPage({ error: failureText(error) });
    useWorkspaceStore.getState().event("error", "FAILED", {}, workspace);
  } finally {
    patchPage({ busy: false });
  }
}
