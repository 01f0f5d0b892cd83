// The older chat's governed request: the checks before sending, the session it lands in, what a
// plan or a flow answer becomes, and the cancel that drops a late result.
import type { GatewayRequest } from "../commandRecords";
import { hasSensitivePattern, importFlow } from "../flows/flows";
import { namespaceLookup } from "../i18n";
import { useWorkspaceStore, type SessionMessage } from "../stores/workspace";
import { failureText } from "../failure";
import { patchPage, useConsolePage } from "./consolePage";
import { addFlow } from "./flowRecords";
import {
  cancelGoverned,
  connectedProviders,
  generateGoverned,
  isPolicyApproved,
  PREVIEW_ID,
  PREVIEW_MESSAGE,
  useGatewayConsole,
  type RequestKind,
} from "./gatewayConsole";
import { startSession } from "./workspaceRecords";

export const SENSITIVE_BLOCKED = "SENSITIVE_CONTENT_BLOCKED";

const workspaces = () => useWorkspaceStore.getState();

/** The request the eligibility preview asks about: the composer as it stands, or a synthetic text. */
export function previewRequest(message: string): GatewayRequest {
  const gateway = useGatewayConsole.getState();
  const page = useConsolePage.getState();
  return {
    workspace: workspaces().activeWorkspace,
    session: workspaces().activeSession || PREVIEW_ID,
    request_id: PREVIEW_ID,
    message: message || PREVIEW_MESSAGE,
    mode: gateway.mode,
    manual_model: gateway.mode === "manual" ? gateway.model : null,
    kind: gateway.kind,
    file: gateway.attach ? page.selectedPath || null : null,
    root_id: null,
  };
}

function appendMessage(session: string, message: SessionMessage): void {
  workspaces().update({
    sessions: workspaces().sessions.map((entry) => (entry.id === session ? { ...entry, messages: [...entry.messages, message] } : entry)),
  });
}

const asText = (value: unknown) => (typeof value === "string" ? value : value === undefined || value === null ? "" : JSON.stringify(value, null, 2));

/** Sends the composer's text as one governed request (run it through `runConsoleAction`). */
export async function sendConsoleRequest(): Promise<void> {
  const workspace = workspaces().activeWorkspace;
  const text = useConsolePage.getState().composer;
  if (!workspace || !text.trim() || useConsolePage.getState().sending) return;
  const kind: RequestKind = useGatewayConsole.getState().kind;
  // No window connects a provider: the older chat's line says why nothing can be sent, and the
  // text stays in the composer.
  if (connectedProviders(useGatewayConsole.getState().snapshot).length === 0) {
    patchPage({ providerMissing: true });
    return;
  }
  if (hasSensitivePattern(text)) throw new Error(SENSITIVE_BLOCKED);
  await useGatewayConsole.getState().refresh(workspace, previewRequest(text));
  if (workspaces().activeWorkspace !== workspace) return;
  const snapshot = useGatewayConsole.getState().snapshot;
  if (!isPolicyApproved(workspace, snapshot)) {
    patchPage({ policyCard: true });
    return;
  }
  const refused = snapshot?.eligibility?.selection_error;
  if (refused) {
    patchPage({ error: refused });
    return;
  }
  const held = workspaces().sessions.find((session) => session.id === workspaces().activeSession && session.workspaceId === workspace);
  const session = held ?? startSession();
  appendMessage(session.id, { id: crypto.randomUUID(), role: "user", content: text });
  const noted = useConsolePage.getState().requestGeneration + 1;
  patchPage({ composer: "", sending: true, requestGeneration: noted });
  workspaces().event("provider.request", "RUNNING", {}, workspace);
  const current = () => useConsolePage.getState().requestGeneration === noted;
  const file = useGatewayConsole.getState().attach ? useConsolePage.getState().selectedPath || null : null;
  try {
    const result = await generateGoverned(workspace, session.id, text, file);
    if (!current() || workspaces().activeWorkspace !== workspace) return;
    const decision = result.decision ?? {};
    appendMessage(session.id, {
      id: crypto.randomUUID(),
      role: "assistant",
      content: result.content ?? "",
      model: `${decision.provider ?? ""}/${decision.model ?? ""}`,
      verification: result.verification,
      traceId: result.trace_id,
    });
    workspaces().event(
      "provider.response",
      "GENERATED_UNVERIFIED",
      { provider: decision.provider, model: decision.model, duration_ms: result.duration_ms, ...(result.usage ?? {}) },
      workspace,
    );
    try {
      takeStructured(kind, result.structured, workspace);
    } catch (error) {
      patchPage({ error: failureText(error) });
    }
  } catch (error) {
    if (!current()) return;
    patchPage({ error: failureText(error) });
    workspaces().event("provider.request", "FAILED", {}, workspace);
  } finally {
    if (current()) patchPage({ sending: false });
  }
}

/** A plan answer fills the blueprint form; a flow answer becomes a new flow draft. */
function takeStructured(kind: RequestKind, structured: unknown, workspace: string): void {
  const product = namespaceLookup("product");
  if (!structured || typeof structured !== "object") return;
  if (kind === "BLUEPRINT") {
    const fields = structured as Record<string, unknown>;
    patchPage({ blueprint: { id: "", objective: asText(fields.objective), context: asText(fields.context), plan: asText(fields.plan) }, notice: product("draftOnly") });
    workspaces().update({ view: "workbench" });
  } else if (kind === "FLOW") {
    addFlow(importFlow(JSON.stringify(structured), workspace));
    workspaces().update({ view: "flows" });
    patchPage({ notice: product("noExecution") });
  }
}

/** Stops waiting for the request in flight: its result, if it still comes, is not shown. */
export async function cancelConsoleRequest(): Promise<void> {
  const cancelling = cancelGoverned();
  const page = useConsolePage.getState();
  patchPage({ requestGeneration: page.requestGeneration + 1, sending: false });
  useGatewayConsole.setState({ stream: "" });
  workspaces().event("provider.cancel", "CANCEL_REQUESTED");
  patchPage({ notice: namespaceLookup("r3")("cancelNotice") });
  try {
    await cancelling;
  } catch (error) {
    patchPage({ error: failureText(error) });
  }
}

/** The propose buttons and the file analysis: the older chat opens with the request kind chosen. */
export function chooseRequestKind(kind: RequestKind, attach = false): void {
  patchPage({ chatOpen: true });
  useGatewayConsole.getState().set({ kind, attach });
  workspaces().update({ view: "chat" });
}
