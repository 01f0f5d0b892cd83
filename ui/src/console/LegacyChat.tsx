// The older chat under the chat view: single governed requests to a connected provider, with its
// session's messages, the composer, the folder to attach from and the request options.
import { useEffect, useRef } from "react";
import { BRAND_TEXT, HORIZONTAL_LOGO } from "../brand";
import { connectionText } from "../chat/ConnectionCard";
import { namespaceLookup } from "../i18n";
import { MarkdownMessage } from "../markdown/MarkdownMessage";
import { useWorkspaceStore, type SessionMessage } from "../stores/workspace";
import { patchPage, runConsoleAction, useConsolePage } from "./consolePage";
import { cancelConsoleRequest, sendConsoleRequest } from "./consoleSend";
import { FolderCard } from "./FolderCard";
import { OtherProvider } from "./otherProvider";
import { connectedProviders, useGatewayConsole } from "./gatewayConsole";
import { AttachChoice, RequestOptions } from "./RequestOptions";
import { useEligibilityPreview } from "./useConsoleFollow";
import { copyText, deleteSession } from "./workspaceRecords";

export const COMPOSER_LIMIT = 16000;

const SHORTCUTS: Array<[key: string, view: string]> = [
  ["workbench", "workbench"],
  ["analyzeFiles", "workbench"],
  ["code", "code"],
  ["flows", "flows"],
];

export function LegacyChat() {
  useEligibilityPreview();
  const product = namespaceLookup("product");
  const r3 = namespaceLookup("r3");
  const view = useWorkspaceStore((state) => state.view);
  const update = useWorkspaceStore((state) => state.update);
  const workspace = useWorkspaceStore((state) => state.activeWorkspace);
  const session = useWorkspaceStore((state) => state.sessions.find((entry) => entry.id === state.activeSession));
  const page = useConsolePage();
  const gateway = useGatewayConsole();
  const running = page.sending || !!gateway.active;
  const messages = session?.messages ?? [];
  const providers = connectedProviders(gateway.snapshot);
  const element = useRef<HTMLDetailsElement>(null);
  const composer = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    if (page.chatOpen && view === "chat") element.current?.scrollIntoView?.({ block: "start" });
  }, [page.chatOpen, view]);

  // The composer takes the focus once it can be seen: a focus moved into the closed chat would
  // take it from the chat view above.
  useEffect(() => {
    if (page.chatOpen) composer.current?.focus();
  }, [page.chatOpen]);

  const send = () => void runConsoleAction(sendConsoleRequest);

  return (
    <details
      id="legacy-chat"
      ref={element}
      open={page.chatOpen}
      onToggle={(event) => {
        const open = (event.currentTarget as HTMLDetailsElement).open;
        if (open !== useConsolePage.getState().chatOpen) patchPage({ chatOpen: open });
      }}
    >
      <summary>{connectionText("r6_41")}</summary>
      {messages.length === 0 ? (
        <div className="legacy-hero">
          <img src={HORIZONTAL_LOGO} alt={BRAND_TEXT} />
          <h2>{product("hero")}</h2>
          <p>{product("chatHint")}</p>
        </div>
      ) : (
        <div className="legacy-messages">
          {messages.map((message) => (
            <LegacyMessage key={message.id} message={message} />
          ))}
        </div>
      )}
      {running && (
        <p className="console-stream" role="status">
          {gateway.stream || product("pending")}
        </p>
      )}
      <div className="legacy-composer">
        <textarea
          aria-label={product("message")}
          placeholder={product("requestPlaceholder")}
          maxLength={COMPOSER_LIMIT}
          ref={composer}
          disabled={running}
          value={page.composer}
          onChange={(event) => patchPage({ composer: event.target.value })}
          onKeyDown={(event) => {
            if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
              event.preventDefault();
              send();
            }
          }}
        />
        <div className="console-row">
          <button type="button" onClick={() => patchPage({ attachOpen: !page.attachOpen })}>
            {product("attach")}
          </button>
          <span className="mode-label">{gateway.mode === "automatic" ? product("aiAutomatic") : r3(gateway.mode)}</span>
          {running ? (
            <button type="button" onClick={() => void cancelConsoleRequest()}>
              {product("cancel")}
            </button>
          ) : (
            <button type="button" className="primary" disabled={!page.composer.trim() || !workspace} onClick={send}>
              {product("send")}
            </button>
          )}
        </div>
      </div>
      {gateway.snapshot && providers.length > 0 && (
        <p className="connection-line">{`${providers.map((provider) => provider.name ?? provider.provider).join(" · ")} · ${product("nativeConsent")}`}</p>
      )}
      {/* No window connects a provider: the line says plainly that none is set up and how one is. */}
      {providers.length === 0 && <OtherProvider alert={page.providerMissing} />}
      {page.policyCard && (
        <section className="console-card policy-card">
          <h3>{product("privacySpend")}</h3>
          <p>{product("policyMissing")}</p>
          <button type="button" onClick={() => patchPage({ policyCard: false })}>
            {product("close")}
          </button>
        </section>
      )}
      {page.attachOpen && (
        <section className="console-card attach-panel">
          <h3>{product("attach")}</h3>
          <p>{product("attachHelp")}</p>
          <FolderCard />
          <AttachChoice path={page.selectedPath} />
        </section>
      )}
      {messages.length === 0 && (
        <div className="console-shortcuts">
          {SHORTCUTS.map(([key, target]) => (
            <button key={key} type="button" onClick={() => update({ view: target })}>
              {product(key)} ↗
            </button>
          ))}
        </div>
      )}
      <details className="request-options">
        <summary>{product("requestOptions")}</summary>
        <RequestOptions />
        <p className="console-hint">{product("historyEphemeral")}</p>
        {session && (
          <div className="console-row">
            <label>
              {product("name")}
              <input
                maxLength={120}
                value={session.name}
                onChange={(event) =>
                  update({
                    sessions: useWorkspaceStore
                      .getState()
                      .sessions.map((entry) => (entry.id === session.id ? { ...entry, name: event.target.value } : entry)),
                  })
                }
              />
            </label>
            <button type="button" className="danger" onClick={() => patchPage({ confirmation: { run: () => deleteSession(session.id) } })}>
              {product("delete")}
            </button>
          </div>
        )}
      </details>
    </details>
  );
}

function LegacyMessage({ message }: { message: SessionMessage }) {
  const product = namespaceLookup("product");
  return (
    <article className={`message ${message.role}`} aria-label={product(message.role === "user" ? "message" : "notVerified")}>
      <MarkdownMessage text={message.content} />
      <button type="button" onClick={() => copyText(message.content)}>
        {product("copy")}
      </button>
      {message.role === "assistant" && (
        <details>
          <summary>{product("details")}</summary>
          <pre>{JSON.stringify({ model: message.model, verification: message.verification, trace_id: message.traceId }, null, 2)}</pre>
        </details>
      )}
    </article>
  );
}
