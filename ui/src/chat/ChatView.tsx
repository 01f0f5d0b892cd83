// The chat screen: the shown chat's heading, messages, the block of the running turn, approvals
// and the composer, with the context rail and the side panel beside them.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent, type ReactNode } from "react";
import { flushSync } from "react-dom";
import "./chatControls.css";
import { errorText, invokeCommand } from "../bridge";
import type { ManageAction } from "../contract/backend";
import { translateText as t } from "../i18n";
import type { AgentMode } from "../commandRecords";
import { composerTexts, ensureChat, newChat, pollRunning, runStarts, useChatStore, useRunRegistry, type Snapshot } from "../stores/chat";
import { CHAT_DATA_POLL_MS, loadChatData, resetChatData, useChatSideData } from "../stores/chatData";
import { answerQuestion, sendDictation, sendMessage, stopChat } from "./send";
import { openRunChannel } from "./runChannel";
import { collectSubagents } from "../activity/subagents";
import { collectSources, type SourceEntry } from "../activity/sources";
import { withReadResults } from "../missions/phases";
import { ResourcePanel } from "../panel/ResourcePanel";
import { chatTabs, useResourceTabs } from "../panel/resourceTabs";
import { openResult } from "./openResult";
import { ContextRail } from "./ContextRail";
import { activeMissionId, chatTitle, contextButtonFigure, contextFigures, railPlan, searchSuggestions } from "./derive";
import {
  authoriseFolder,
  droppedPaths,
  intakeMegabytes,
  pasteImage,
  pastedImage,
  pickFiles,
  removeAttachment,
} from "./composerIntake";
import { MessageList, type MessageListActions } from "./MessageList";
import { ComposerControls, ConversationHeading, folderTitle, NewChatBar, PositionBar, type ChatMenuActions } from "./ChatChrome";
import { ModeConfirmCard } from "./AgentCards";
import { analyseReference, decideOperation, newestOutput, openReport, reportsToOpen, type AgentOperation } from "./agentControls";
import { ConnectionCard, connectionText } from "./ConnectionCard";
import { ChatFilesPanel, ImageThumbnail, asImageRecord, formatByteSize, type FileReference } from "./ChatFiles";
import { useClosableMenu } from "../navigation/closableMenu";
import { DictationControl } from "./voice/DictationControl";
import {
  playNarration,
  refreshLocalVoices,
  rememberNarrationText,
  resetNarration,
  stopNarration,
  warmNarrationAudio,
} from "./voice/narration";

const RUNNING_POLL_MS = 2500;
const RAIL_PINNED_KEY = "kavro-rail-pinned";
const INTAKE_WORKING = ["HASHING", "VERIFYING_REFERENCE", "ANALYZING_LOCAL"];
const ATTACH_TITLE =
  "Hasta 500 MB por archivo; los archivos grandes se procesan localmente al enviar cuando existe un procesador compatible.";

const failure = (error: unknown) => (typeof error === "string" ? error : errorText(error));
const list = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const setError = (error: unknown) => useChatStore.setState({ error: failure(error) });
/** The connection card's own state: accepted just now (until the first message), and why the last attempt failed. */
const NOT_CONNECTING = { ready: false, failure: "" };

type Render = (text: string) => ReactNode;

type RunAction = (work: () => Promise<unknown>) => Promise<void>;
type RunStored = (work: () => Promise<Snapshot>) => Promise<void>;

/** Every button that changes something: busy meanwhile, then the chat and its side data again. */
function useRunAction(): [boolean, RunAction, (busy: boolean) => void, RunStored] {
  const [busy, setBusy] = useState(false);
  // A change whose answer is the whole conversation and touches nothing else (a rating): the answer
  // and the freed buttons are drawn together, so a button never shows its new state while it still
  // refuses the next press.
  const runStored: RunStored = async (work) => {
    setBusy(true);
    try {
      const snapshot = await work();
      flushSync(() => {
        useChatStore.getState().keep(snapshot);
        setBusy(false);
      });
    } catch (error) {
      setError(error);
      setBusy(false);
    }
  };
  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await work();
      await useChatStore.getState().refresh();
      await loadChatData();
      useChatStore.setState({ error: "" });
    } catch (error) {
      setError(error);
    } finally {
      setBusy(false);
    }
  };
  return [busy, run, setBusy, runStored];
}

/** Opens a result of the shown chat, with the operations and folder its side data holds. */
function openChatResult(chat: string | undefined, target: { href?: string; operation?: string }): void {
  const agent = useChatSideData.getState().agent;
  void openResult(chat, target, list<AgentOperation>(agent?.operations), agent?.root);
}

/** A source of the rail: a page in the browser tab, an image in the editor tab, a file analysed. */
async function openSource(chat: string | undefined, source: SourceEntry): Promise<void> {
  if (!chat) return;
  if (source.url) {
    openChatResult(chat, { href: source.url });
    return;
  }
  if (!source.attachment) return;
  if ((source.mime ?? "").startsWith("image/")) {
    const image = asImageRecord(await invokeCommand("intake_image_preview", { id: chat, attachment: source.attachment }));
    useResourceTabs.getState().put({ id: `image-${chat}-${source.attachment}`, chat, title: source.title, kind: "image", image });
    return;
  }
  await analyseReference(chat, source.attachment);
}

function storedRailPinned(): boolean {
  try {
    return window.localStorage.getItem(RAIL_PINNED_KEY) !== "false";
  } catch {
    return true;
  }
}

export function ChatView({ renderMarkdown }: { renderMarkdown: Render }) {
  const chat = useChatStore((state) => state.data?.selected);
  const consent = useChatStore((state) => state.data?.consent);
  const retain = useChatStore((state) => state.data?.retain);
  const conversation = useChatStore((state) => state.data?.conversations?.find((candidate) => candidate.id === chat));
  const metadata = useChatStore((state) => (chat ? state.data?.chat_metadata?.[chat] : undefined));
  const chatKind = typeof metadata?.kind === "string" ? metadata.kind : "chat";
  const error = useChatStore((state) => state.error);
  const nativePending = useChatStore((state) => state.pending);
  const run = useRunRegistry((state) => (chat ? state.runs[chat] : undefined));
  const side = useChatSideData();
  const tabs = useResourceTabs();
  const [draft, setDraftState] = useState("");
  const [busy, runAction, setBusy, runStored] = useRunAction();
  const { open: attachMenu, setOpen: setAttachMenu, props: attachMenuProps } = useClosableMenu<HTMLDivElement>();
  const [contextOpen, setContextOpen] = useState(false);
  const [railPinned, setRailPinned] = useState(storedRailPinned);
  const [railOverPanel, setRailOverPanel] = useState(false);
  const [pendingMode, setPendingMode] = useState<AgentMode | undefined>(undefined);
  const [listening, setListening] = useState(false);
  const [connection, setConnection] = useState(NOT_CONNECTING);
  const [commit, setCommit] = useState(0);
  const opened = useRef(new Set<string>());
  const jump = useRef<((index: number) => void) | null>(null);
  const jumpTo = useCallback((index: number) => jump.current?.(index), []);

  const setDraft = (text: string) => {
    setDraftState(text);
    if (chat) composerTexts.set(chat, text);
  };
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const box = useRef<HTMLTextAreaElement>(null);
  // The text box grows with its content up to 110 px.
  useLayoutEffect(() => {
    const node = box.current;
    if (!node) return;
    node.style.height = "auto";
    node.style.height = `${Math.min(node.scrollHeight, 110)}px`;
  }, [draft]);

  useEffect(() => {
    void useChatStore.getState().load();
  }, []);

  // The shown chat's composer text and side data, polled while it is shown; narration and a
  // waiting mode belong to the chat that was shown.
  useEffect(() => {
    setDraftState(chat ? composerTexts.get(chat) ?? "" : "");
    resetChatData(chat);
    setAttachMenu(false);
    setPendingMode(undefined);
    if (!chat) return;
    const tick = () => void loadChatData(chat).catch(() => undefined);
    tick();
    const timer = setInterval(tick, CHAT_DATA_POLL_MS);
    return () => {
      clearInterval(timer);
      stopNarration();
      resetNarration();
    };
  }, [chat]);

  useEffect(() => {
    refreshLocalVoices();
    const synth = typeof window !== "undefined" && "speechSynthesis" in window ? window.speechSynthesis : undefined;
    synth?.addEventListener?.("voiceschanged", refreshLocalVoices);
    return () => {
      synth?.removeEventListener?.("voiceschanged", refreshLocalVoices);
      stopNarration();
      resetNarration();
    };
  }, []);

  useEffect(() => {
    let live = true;
    const tick = () => live && void pollRunning();
    tick();
    const timer = setInterval(tick, RUNNING_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  useEffect(() => {
    const onDraft = (event: Event) => setDraft(String((event as CustomEvent).detail ?? ""));
    const onWorkspaceAction = (event: Event) => {
      if (!chat) return;
      const detail = (event as CustomEvent).detail;
      const put = useResourceTabs.getState().put;
      if (detail === "plugins") put({ id: `plugins-${chat}`, chat, title: t("Complementos oficiales"), kind: "plugins" });
      else if (detail === "schedule") put({ id: `schedule-${chat}`, chat, title: t("Programar tarea"), kind: "schedule" });
      else if (detail === "browser") put({ id: crypto.randomUUID(), chat, title: t("Navegador"), kind: "browser", url: "" });
    };
    const onOpenResource = (event: Event) => openChatResult(chat, { href: String((event as CustomEvent).detail ?? "") });
    window.addEventListener("kavro-draft", onDraft);
    window.addEventListener("kavro-workspace-action", onWorkspaceAction);
    window.addEventListener("kavro-open-resource", onOpenResource);
    return () => {
      window.removeEventListener("kavro-draft", onDraft);
      window.removeEventListener("kavro-workspace-action", onWorkspaceAction);
      window.removeEventListener("kavro-open-resource", onOpenResource);
    };
  });

  const turnPending = nativePending || !!run;
  const blocked = turnPending || busy;

  // Files dropped on the window, from mount to unmount.
  const blockedRef = useRef(blocked);
  blockedRef.current = blocked;
  useEffect(() => {
    const onDragOver = (event: DragEvent) => event.preventDefault();
    const onDrop = (event: DragEvent) => {
      event.preventDefault();
      if (blockedRef.current) return;
      const paths = droppedPaths(event.dataTransfer?.getData("text/uri-list") ?? "");
      if (paths.length > 0) void runAction(() => pickFiles(paths));
    };
    window.addEventListener("dragover", onDragOver);
    window.addEventListener("drop", onDrop);
    return () => {
      window.removeEventListener("dragover", onDragOver);
      window.removeEventListener("drop", onDrop);
    };
  }, []);

  // Open subagent tabs follow the latest record of their agent.
  const agents = chat ? collectSubagents(side.agent?.events, chat) : [];
  const lastAgentEvent = JSON.stringify(list(side.agent?.events).at(-1) ?? null);
  useEffect(() => {
    if (!chat) return;
    const store = useResourceTabs.getState();
    for (const agent of agents) {
      const id = `subagent-${chat}-${agent.id}`;
      if (store.tabs.some((tab) => tab.id === id)) store.update(id, { subagent: agent });
    }
  }, [chat, lastAgentEvent]);

  const messages = conversation?.messages ?? [];
  const operations = list<AgentOperation>(side.agent?.operations);
  const runStart = chat ? runStarts.get(chat) : undefined;

  // The newest output of a run opens by itself once the run has ended.
  const completedOutputs = operations
    .filter((operation) => operation.status === "COMPLETED")
    .map((operation) => operation.id)
    .join(",");
  useEffect(() => {
    if (!chat || turnPending || !runStart) return;
    const output = newestOutput(operations, opened.current, chat, runStart.started);
    if (output) openChatResult(chat, { operation: output.id });
  }, [chat, turnPending, completedOutputs]);

  // So do the managed reports of the run's answers.
  const lastArtifact = String((messages[messages.length - 1]?.generated_artifact as { sha256?: unknown } | undefined)?.sha256 ?? "");
  useEffect(() => {
    if (!chat || turnPending || !runStart) return;
    for (const index of reportsToOpen(messages, chat, runStart.requestStart, opened.current)) {
      openReport(chat, index, messages[index]).catch(setError);
    }
  }, [chat, turnPending, messages.length, lastArtifact]);

  const blank = !draft.trim();
  const restoreDraft = (back: string) => setDraft(draftRef.current.trim() ? `${draftRef.current}\n\n${back}` : back);
  const send = () => {
    if (listening) {
      warmNarrationAudio();
      setCommit((count) => count + 1);
      return;
    }
    if (blank) return;
    stopNarration();
    setConnection(NOT_CONNECTING);
    void sendMessage(draft, undefined, { restoreDraft, clearDraft: () => setDraft("") });
  };
  const onRecorded = async (_name: string, bytes: Uint8Array) => {
    const target = chat;
    let reply: number | undefined;
    stopNarration();
    await sendDictation(target, bytes, {
      setBusy,
      setDraft,
      restoreDraft,
      clearDraft: () => setDraft(""),
      onVoiceReply: (index) => {
        reply = index;
        if (target) void playNarration(target, index, "");
      },
    });
    if (target && reply !== undefined) {
      const message = useChatStore.getState().data?.conversations?.find((entry) => entry.id === target)?.messages?.[reply];
      if (typeof message?.content === "string") rememberNarrationText(target, reply, message.content);
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing || event.repeat) return;
    event.preventDefault();
    send();
  };
  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const image = pastedImage(event.clipboardData?.files ?? []);
    if (!image) return;
    event.preventDefault();
    void runAction(() => pasteImage(image));
  };

  let placeholder = t("Escribe lo que necesitas…");
  if (turnPending) placeholder = t("Escribe otro mensaje; KAVRO lo toma en cuenta sin detenerse…");

  const started = run?.started ?? runStart?.started;
  const missions = withReadResults(list(side.agent?.missions), operations);
  const activeMission = chat ? activeMissionId(missions, started, turnPending, messages[messages.length - 1]) : undefined;
  const plan = railPlan(turnPending, run?.plan, messages);
  const sources = collectSources(messages, operations, side.attachments);
  const { active } = contextFigures(side.context);
  const workspaceStarted = typeof metadata?.workspace_started === "boolean" ? metadata.workspace_started : messages.length > 0;
  const root = side.agent?.root ?? undefined;
  const mode = side.agent?.mode ?? "Ask";

  const panelShowsChat = tabs.visible && chatTabs(tabs.tabs, chat).length > 0;
  const railShown = panelShowsChat ? railOverPanel && !tabs.expanded : railPinned;
  const toggleRail = () => {
    if (panelShowsChat) setRailOverPanel(!railOverPanel);
    else {
      const next = !railPinned;
      setRailPinned(next);
      try {
        window.localStorage.setItem(RAIL_PINNED_KEY, String(next));
      } catch {
        // Kept for this page only.
      }
    }
  };
  const progress = side.progress;
  const intakeWorking = INTAKE_WORKING.includes(progress.status);
  const manage = (action: ManageAction, id: string, value: string) => useChatStore.getState().manage(action, id, value);
  const folder = () => void runAction(async () => invokeCommand("agent_scope", { id: await ensureChat() }));

  const chooseMode = (next: AgentMode) => {
    if (!chat) return;
    if (next === "Ask") void runAction(() => invokeCommand("agent_mode", { id: chat, mode: "Ask", confirmed: true }));
    else setPendingMode(next);
  };

  const actions: MessageListActions = {
    decide: (operation, decision) => chat && void runAction(() => decideOperation(chat, operation, decision)),
    undo: (operation) => chat && void runAction(() => invokeCommand("agent_undo", { id: chat, operation })),
    openOperation: (operation) => openChatResult(chat, { operation }),
    openHref: (href) => openChatResult(chat, { href }),
    openReport: (index) => chat && void openReport(chat, index, messages[index]).catch(setError),
    vote: (index, vote) =>
      chat && void runStored(() => invokeCommand("vertex_manage", { action: "feedback", id: chat, value: JSON.stringify({ index, vote }) })),
    fork: (index) => chat && void runAction(() => manage("fork", chat, JSON.stringify({ index, new_id: crypto.randomUUID() }))),
    answer: (index, answer) => void runAction(() => answerQuestion(index, answer)),
    openAttachment: (attachment) =>
      void runAction(() =>
        openSource(chat, { id: attachment.id, url: "", title: attachment.name, read: false, attachment: attachment.id, mime: attachment.mime }),
      ),
  };
  const menu: ChatMenuActions = {
    pin: () => chat && void runAction(() => manage("pin", chat, metadata?.pinned === true ? "false" : "true")),
    rename: () => chat && window.dispatchEvent(new CustomEvent("kavro-rename-chat", { detail: chat })),
    exportChat: () => chat && void runAction(() => invokeCommand("vertex_export", { id: chat, all: false })),
    reauthorise: () => chat && void runAction(() => invokeCommand("agent_scope", { id: chat })),
    revoke: () => chat && void runAction(() => invokeCommand("agent_revoke", { id: chat })),
    newCodeChat: () => void newChat("code").catch(setError),
    openWindow: () => chat && void invokeCommand("window_open_chat", { id: chat }).catch(setError),
    openBrowser: () => window.dispatchEvent(new CustomEvent("kavro-workspace-action", { detail: "browser" })),
    schedule: () => window.dispatchEvent(new CustomEvent("kavro-workspace-action", { detail: "schedule" })),
  };

  return (
    <section
      className={`chat-workspace${panelShowsChat ? " with-preview" : ""}${panelShowsChat && tabs.expanded ? " workspace-expanded" : ""}${railShown ? "" : " rail-hidden"}`}
    >
      <div className="chat live-chat spatial-chat chat-column" aria-busy={blocked}>
        {(consent === false || connection.ready) && (
          <ConnectionCard
            consent={consent === true}
            ready={connection.ready}
            failure={connection.failure}
            retain={retain !== false}
            pending={turnPending}
            onConnect={() =>
              void invokeCommand("vertex_connect")
                .then(() => {
                  setConnection({ ready: true, failure: "" });
                  return useChatStore.getState().refresh();
                })
                .catch((error) => setConnection({ ready: false, failure: failure(error) }))
            }
            onDisconnect={() => {
              setConnection(NOT_CONNECTING);
              void manage("disconnect", "", "").catch(setError);
            }}
            onRetain={(keep) => void manage("retain", "", String(keep)).catch(setError)}
            onExport={() => void invokeCommand("vertex_export", { id: "", all: true }).catch(setError)}
          />
        )}
        <ConversationHeading
          chat={chat}
          title={chatTitle(conversation, run?.optimistic)}
          railPressed={panelShowsChat ? railOverPanel : railPinned}
          onRail={toggleRail}
          folder={folderTitle(root, metadata?.workspace_root)}
          working={turnPending}
          folderDisabled={turnPending || busy || workspaceStarted}
          onFolder={folder}
          pinned={metadata?.pinned === true}
          busy={busy}
          pending={turnPending}
          menu={menu}
        />
        <MessageList
          chat={chat}
          renderMarkdown={renderMarkdown}
          kind={chatKind}
          onKind={(value) => void runAction(async () => manage("kind", await ensureChat(), value))}
          onSuggestion={setDraft}
          busy={busy}
          actions={actions}
          jump={jump}
        />
        {pendingMode && (
          <ModeConfirmCard
            mode={pendingMode}
            root={root}
            disabled={blocked}
            onConfirm={() => {
              const chosen = pendingMode;
              setPendingMode(undefined);
              if (chat) void runAction(() => invokeCommand("agent_mode", { id: chat, mode: chosen, confirmed: true }));
            }}
            onCancel={() => setPendingMode(undefined)}
          />
        )}
        {error && (
          <p className="alert" role="alert">
            {error}
          </p>
        )}
        {!turnPending && !workspaceStarted && <NewChatBar root={root} disabled={busy} onFolder={folder} />}
        <PositionBar key={chat} messages={messages} onJump={jumpTo} />
        {intakeWorking && (
          <div className="intake-strip" role="status">
            <span>
              {t("Preparando archivo local")}: {typeof progress.name === "string" ? progress.name : ""} · {intakeMegabytes(progress.bytes_read, progress.total_bytes)}
            </span>
            <progress
              max={typeof progress.total_bytes === "number" && progress.total_bytes > 0 ? progress.total_bytes : 1}
              value={typeof progress.bytes_read === "number" ? progress.bytes_read : 0}
              aria-label={t("Progreso de ingesta")}
            />
            <button type="button" onClick={() => chat && void invokeCommand("intake_cancel", { id: chat }).catch(() => undefined)}>
              {t("Cancelar")}
            </button>
          </div>
        )}
        {side.attachments.length > 0 && (
          <ul className="attachment-chips" aria-label={t("Adjuntos")}>
            {side.attachments.map((attachment, index) =>
              chat && attachment.id && typeof attachment.preview === "string" && attachment.preview ? (
                <li key={attachment.id} className="attachment-image">
                  <ImageThumbnail
                    chat={chat}
                    attachment={attachment.id}
                    name={attachment.name}
                    preview={attachment.preview}
                    onRemove={blocked ? undefined : () => void runAction(() => removeAttachment(chat, attachment.id!))}
                  />
                </li>
              ) : (
                <li key={attachment.id ?? index} className="attachment-chip">
                  <span className="attachment-name">{attachment.name}</span> <small>{formatByteSize(typeof attachment.bytes === "number" ? attachment.bytes : Number.NaN)}</small>
                  <button
                    type="button"
                    title={t("Quitar archivo")}
                    aria-label={t("Quitar archivo")}
                    disabled={blocked}
                    onClick={() => chat && attachment.id && void runAction(() => removeAttachment(chat, attachment.id!))}
                  >
                    ×
                  </button>
                </li>
              ),
            )}
          </ul>
        )}
        <form
          className="composer"
          onSubmit={(event) => {
            event.preventDefault();
            send();
          }}
        >
          <div className="attach" {...attachMenuProps} data-tour="attach">
            <button
              type="button"
              className="attach-button"
              aria-label={t("Adjuntar archivos")}
              title={t(ATTACH_TITLE)}
              disabled={blocked}
              aria-expanded={attachMenu}
              onClick={() => setAttachMenu(!attachMenu)}
            >
              ＋
            </button>
            {attachMenu && (
              <div className="attach-menu" role="menu">
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setAttachMenu(false);
                    void runAction(() => pickFiles(null));
                  }}
                >
                  {t("Añadir archivos")}
                </button>
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    setAttachMenu(false);
                    void runAction(() => authoriseFolder());
                  }}
                >
                  {t("Autorizar carpeta")}
                </button>
              </div>
            )}
          </div>
          <textarea
            ref={box}
            aria-label={connectionText("r6_38")}
            data-tour="composer"
            value={draft}
            maxLength={16000}
            placeholder={placeholder}
            disabled={busy}
            onChange={(event) => setDraft(event.target.value)}
            onKeyDown={onKeyDown}
            onPaste={onPaste}
            rows={1}
          />
          <DictationControl
            conversationId={chat}
            disabled={blocked}
            commit={commit}
            onRecorded={onRecorded}
            onListening={(isListening) => {
              if (isListening && !listening) stopNarration();
              setListening(isListening);
            }}
          />
          {blocked && (
            <button
              type="button"
              className="composer-submit composer-stop"
              onClick={() => {
                stopNarration();
                stopChat(chat);
              }}
            >
              {t("Detener")}
            </button>
          )}
          {(!blocked || !blank || listening) && (
            <button type="submit" className="primary composer-submit send" disabled={!listening && (blank || consent === false)}>
              {t("Enviar ↑")}
            </button>
          )}
        </form>
        <ComposerControls
          draft={draft}
          contextFigure={contextButtonFigure(active)}
          contextOpen={contextOpen}
          onContext={() => setContextOpen(!contextOpen)}
          mode={mode}
          modeDisabled={!chat || blocked}
          onMode={chooseMode}
        />
      </div>
      {railShown && (
        <ContextRail
          chat={chat}
          activeMission={activeMission}
          plan={plan}
          agents={agents}
          sources={sources}
          suggestions={searchSuggestions(messages)}
          contextOpen={contextOpen}
          onContextToggle={setContextOpen}
          compactDisabled={turnPending || busy || !chat}
          onCompact={() => chat && void runAction(() => invokeCommand("vertex_compact", { id: chat, onEvent: openRunChannel(chat) }))}
          onOpenSource={(source) => void openSource(chat, source).catch(setError)}
          messages={messages}
          onOpenOutput={(operation) => openChatResult(chat, { operation })}
          onOpenReport={(index) => actions.openReport(index)}
          files={
            <ChatFilesPanel
              references={list<FileReference>(side.references)}
              busy={blocked}
              onAnalyze={(id) => chat && void runAction(() => analyseReference(chat, id))}
              onSelect={() => void runAction(() => pickFiles(null))}
            />
          }
        />
      )}
      <ResourcePanel chat={chat} renderMarkdown={renderMarkdown} />
    </section>
  );
}
