// The older chat's gateway state: the selection of the next request, the snapshot of the active
// workspace's policy and eligibility, and the one governed request in flight. A generation counter
// tells a snapshot that returns after the workspace or the selection changed from a current one.
import { create } from "zustand";
import { createChannel, invokeCommand } from "../bridge";
import { failureText } from "../failure";
import type { GatewayRequest } from "../commandRecords";
import { workspaceFolderRoot } from "./folders";
import type { GatewayEvent, GatewayResult, GatewaySnapshot, RouteDecision } from "./gatewayTypes";

export type RequestMode = GatewayRequest["mode"];
export type RequestKind = GatewayRequest["kind"];

export const POLICY_REQUIRED = "NATIVE_WORKSPACE_POLICY_REQUIRED";
export const ROOT_REQUIRED = "ROOT_PERMISSION_REQUIRED";
export const PREVIEW_ID = "eligibility-preview";
export const PREVIEW_MESSAGE = "PUBLIC synthetic: 7+5";

type Selection = { mode: RequestMode; model: string; kind: RequestKind; attach: boolean };

export type GatewayConsoleData = Selection & {
  workspace: string;
  stream: string;
  error: string;
  snapshot?: GatewaySnapshot;
  preview?: GatewayRequest;
  decision?: RouteDecision;
  active?: { workspace: string; request_id: string };
};

type GatewayConsoleState = GatewayConsoleData & {
  set: (patch: Partial<GatewayConsoleData>) => void;
  refresh: (workspace: string, preview?: GatewayRequest) => Promise<void>;
  /** The number of the latest change that makes a running snapshot stale. */
  generation: () => number;
};

const SELECTION: ReadonlyArray<keyof Selection> = ["mode", "model", "kind", "attach"];

export const initialConsole: GatewayConsoleData = {
  workspace: "",
  mode: "automatic",
  model: "",
  kind: "SIMPLE_ANSWER",
  attach: false,
  stream: "",
  error: "",
};


export const useGatewayConsole = create<GatewayConsoleState>()((setState, get) => {
  let generation = 0;
  return {
    ...initialConsole,
    generation: () => generation,
    set: (patch) => {
      const state = get();
      if (SELECTION.some((field) => field in patch && patch[field] !== state[field])) {
        generation += 1;
        const snapshot = state.snapshot ? { ...state.snapshot } : undefined;
        if (snapshot) delete snapshot.eligibility;
        setState({ error: "", decision: undefined, snapshot });
      }
      setState(patch);
    },
    refresh: async (workspace, preview) => {
      const noted = ++generation;
      if (get().workspace !== workspace) {
        setState({ workspace, snapshot: undefined, preview: undefined, decision: undefined, model: "", stream: "", error: "", attach: false });
      }
      const base = preview ?? get().preview;
      let request: GatewayRequest | undefined;
      if (base) {
        const { mode, model, kind } = get();
        request = { ...base, workspace, mode, manual_model: mode === "manual" ? model : null, kind };
        setState({ preview: request });
      }
      const snapshot = await invokeCommand("gateway_snapshot", { workspace, request: request ?? null });
      if (get().workspace === workspace && generation === noted) setState({ snapshot, error: "" });
    },
  };
});

export function isPolicyApproved(workspace: string, snapshot: GatewaySnapshot | undefined): boolean {
  return workspace !== "" && snapshot?.policy?.workspace === workspace && snapshot.policy_state === "NATIVE_APPROVED";
}

export function connectedProviders(snapshot: GatewaySnapshot | undefined) {
  return (snapshot?.providers ?? []).filter((provider) => provider.connection_status === "CONNECTED");
}

/** Sends one governed request of the store's selection; its text streams into `stream`. */
export async function generateGoverned(
  workspace: string,
  session: string,
  message: string,
  file: string | null,
  onText: (text: string) => void = () => undefined,
): Promise<GatewayResult> {
  const store = useGatewayConsole;
  const { snapshot, attach, mode, model, kind } = store.getState();
  if (store.getState().workspace !== workspace || !isPolicyApproved(workspace, snapshot)) throw new Error(POLICY_REQUIRED);
  const root = workspaceFolderRoot(workspace);
  if (attach && (!file || !root)) throw new Error(ROOT_REQUIRED);
  const requestId = crypto.randomUUID();
  store.setState({ active: { workspace, request_id: requestId }, stream: "", error: "", decision: undefined });
  const channel = createChannel((value) => {
    const event = (value ?? {}) as GatewayEvent;
    const state = store.getState();
    if (event.request_id !== state.active?.request_id || state.workspace !== workspace) return;
    if (event.type === "route") store.setState({ decision: event.decision });
    else if (event.type === "delta") {
      const stream = state.stream + (event.text ?? "");
      store.setState({ stream });
      onText(stream);
    }
  });
  const request: GatewayRequest = {
    workspace,
    session,
    request_id: requestId,
    message,
    mode,
    manual_model: mode === "manual" ? model : null,
    kind,
    file: attach ? file : null,
    root_id: attach && file ? (root ?? null) : null,
  };
  try {
    return await invokeCommand("gateway_generate", { request, onEvent: channel });
  } catch (error) {
    if (store.getState().workspace === workspace) store.setState({ stream: "", error: failureText(error) });
    throw error;
  } finally {
    if (store.getState().active?.request_id === requestId) store.setState({ active: undefined, stream: "" });
    if (store.getState().workspace === workspace) void store.getState().refresh(workspace).catch(() => undefined);
  }
}

/** Asks the back-end to stop the request in flight, if there is one. */
export async function cancelGoverned(): Promise<void> {
  const active = useGatewayConsole.getState().active;
  if (active) await invokeCommand("gateway_cancel", { workspace: active.workspace, requestId: active.request_id });
}
