// The older views follow the active workspace: a request of another workspace is cancelled, the
// gateway snapshot is taken afresh and the page's forms start empty. Also the eligibility preview
// of the next request, 250 ms after the last change that affects it.
import { useEffect, useRef } from "react";
import { useWorkspaceStore } from "../stores/workspace";
import { patchPage, resetPageForWorkspace, useConsolePage } from "./consolePage";
import { previewRequest } from "./consoleSend";
import { cancelGoverned, useGatewayConsole } from "./gatewayConsole";

export const PREVIEW_DELAY_MS = 250;

export function useConsoleFollow(): void {
  const workspace = useWorkspaceStore((state) => state.activeWorkspace);
  const session = useWorkspaceStore((state) => state.activeSession);

  useEffect(() => {
    const active = useGatewayConsole.getState().active;
    if (active && active.workspace !== workspace) void cancelGoverned().catch(() => undefined);
    // Without a workspace there is no policy to read: a snapshot asked at the page's start only
    // delays it (and WebKit's capture devices with it).
    if (workspace) void useGatewayConsole.getState().refresh(workspace).catch(() => undefined);
    useGatewayConsole.setState({ attach: false, stream: "" });
    resetPageForWorkspace();
  }, [workspace]);

  // A change of the selection, the policy or a provider's connection makes an error stale.
  const mode = useGatewayConsole((state) => state.mode);
  const model = useGatewayConsole((state) => state.model);
  const kind = useGatewayConsole((state) => state.kind);
  const version = useGatewayConsole((state) => state.snapshot?.policy?.version);
  const connections = useGatewayConsole((state) =>
    (state.snapshot?.providers ?? []).map((provider) => `${provider.provider}:${provider.connection_status}`).join(","),
  );
  const first = useRef(true);
  useEffect(() => {
    if (first.current) first.current = false;
    else patchPage({ error: "" });
  }, [mode, model, kind, version, connections]);

  const firstSession = useRef(true);
  useEffect(() => {
    if (firstSession.current) firstSession.current = false;
    else patchPage({ composer: "" });
  }, [session]);
}

/** While the chat view is shown: one snapshot of the next request, once typing pauses. */
export function useEligibilityPreview(): void {
  const workspace = useWorkspaceStore((state) => state.activeWorkspace);
  const session = useWorkspaceStore((state) => state.activeSession);
  const mode = useGatewayConsole((state) => state.mode);
  const model = useGatewayConsole((state) => state.model);
  const kind = useGatewayConsole((state) => state.kind);
  const attach = useGatewayConsole((state) => state.attach);
  const active = useGatewayConsole((state) => state.active);
  const composer = useConsolePage((state) => state.composer);
  const selected = useConsolePage((state) => state.selectedPath);

  useEffect(() => {
    if (!workspace || active) return;
    const timer = setTimeout(() => {
      void useGatewayConsole.getState().refresh(workspace, previewRequest(useConsolePage.getState().composer)).catch(() => undefined);
    }, PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [workspace, session, mode, model, kind, attach, active, composer, selected]);
}
