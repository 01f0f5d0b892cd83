// The chat screen: the shown chat's heading, messages, the block of the running turn and the
// composer, with the context rail and the side panel beside them.
import { useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent, type ReactNode } from "react";
import { BRAND_TEXT, HORIZONTAL_LOGO } from "../brand";
import { errorText, invokeCommand } from "../bridge";
import { translateText as t } from "../i18n";
import {
  composerTexts,
  ensureChat,
  pollRunning,
  revealMemory,
  runStarts,
  useChatStore,
  useRunRegistry,
  useStreamTextStore,
  type ChatMessage,
} from "../stores/chat";
import { CHAT_DATA_POLL_MS, loadChatData, resetChatData, useChatSideData } from "../stores/chatData";
import { sendMessage, stopChat } from "./send";
import { openRunChannel } from "./runChannel";
import { ProcessPanel, WorkingStatus } from "../activity/ProcessPanel";
import { SourceCircles } from "../activity/SourceViews";
import { operationLine, statusLabel, type Operation } from "../activity/lines";
import { collectSubagents } from "../activity/subagents";
import { collectSources, messageSources, type SourceEntry } from "../activity/sources";
import { MissionPhases, PlanBox } from "../missions/PhaseList";
import { withReadResults, type PlanItem } from "../missions/phases";
import { StreamingReveal } from "../reveal/StreamingReveal";
import { prepareMarkdown } from "../markdown/MarkdownMessage";
import { ArtifactCard, OpenTabsMenu, ResourcePanel } from "../panel/ResourcePanel";
import { chatTabs, useResourceTabs } from "../panel/resourceTabs";
import { revealedChats } from "./revealMarks";
import { mergeAssistantMessages } from "./mergeMessages";
import { useFollowBottom } from "./followBottom";
import { openResult } from "./openResult";
import { ContextRail } from "./ContextRail";
import { activeMissionId, chatTitle, contextButtonFigure, contextFigures, railPlan, searchSuggestions } from "./derive";
import {
  attachmentKilobytes,
  authoriseFolder,
  droppedPaths,
  intakeMegabytes,
  pasteImage,
  pastedImage,
  pickFiles,
  removeAttachment,
} from "./composerIntake";

const RUNNING_POLL_MS = 2500;
const ELSEWHERE = "Este chat está trabajando en otra ventana o en una tarea programada.";
const RAIL_PINNED_KEY = "kavro-rail-pinned";
const INTAKE_WORKING = ["HASHING", "VERIFYING_REFERENCE", "ANALYZING_LOCAL"];
const ATTACH_TITLE =
  "Hasta 500 MB por archivo; los archivos grandes se procesan localmente al enviar cuando existe un procesador compatible.";

function messageText(message: ChatMessage): string {
  const summary = message.presentation?.chat_summary;
  if (typeof summary === "string" && summary) return summary;
  return typeof message.content === "string" ? message.content : "";
}

const failure = (error: unknown) => (typeof error === "string" ? error : errorText(error));
const list = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

type Render = (text: string) => ReactNode;

/** Every button that changes something: busy meanwhile, then the chat and its side data again. */
function useRunAction(): [boolean, (work: () => Promise<unknown>) => Promise<void>] {
  const [busy, setBusy] = useState(false);
  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await work();
      await useChatStore.getState().refresh();
      await loadChatData();
      useChatStore.setState({ error: "" });
    } catch (error) {
      useChatStore.setState({ error: failure(error) });
    } finally {
      setBusy(false);
    }
  };
  return [busy, run];
}

/** Opens a result of the shown chat, with the operations and folder its side data holds. */
function openChatResult(chat: string | undefined, target: { href?: string; operation?: string }): void {
  const agent = useChatSideData.getState().agent;
  void openResult(chat, target, list<Operation>(agent?.operations), agent?.root);
}

function openSourceTab(chat: string | undefined, source: SourceEntry): void {
  if (source.url) openChatResult(chat, { href: source.url });
}

function OperationLine({ operation }: { operation: Operation }) {
  return (
    <span className="operation-trace-line">
      {operationLine(operation)} <small data-state={operation.status}>{statusLabel(operation.status ?? "")}</small>
    </span>
  );
}

/** The streamed text of a running turn; the only part of the list that redraws as pieces arrive. */
function StreamedAnswer({ chat, renderMarkdown }: { chat: string; renderMarkdown: Render }) {
  const streamed = useStreamTextStore((state) => state.texts[chat] ?? "");
  return <StreamingReveal text={streamed} render={renderMarkdown} prepare={prepareMarkdown} animate memory={revealMemory(chat)} />;
}

const SUGGESTIONS = {
  code: [
    "Crea una aplicación a partir de una idea",
    "Encuentra y corrige errores de este proyecto",
    "Explica y mejora este código",
    "Ejecuta y revisa las pruebas",
  ],
  chat: ["Explica un tema con ejemplos", "Investiga y compara con fuentes", "Analiza mis documentos", "Prepara un informe"],
};

/** The empty chat: its kind, the product's logo, and four suggestions that fill the composer. */
function Welcome({ kind, onKind, onSuggestion }: { kind: string; onKind: (kind: "chat" | "code") => void; onSuggestion: (text: string) => void }) {
  const code = kind === "code";
  return (
    <div className="welcome">
      <div className="welcome-kind" role="group" aria-label={t("Tipo de conversación")}>
        <button type="button" aria-pressed={!code} onClick={() => onKind("chat")}>
          {t("Chat")}
        </button>
        <button type="button" aria-pressed={code} onClick={() => onKind("code")}>
          {t("Código")}
        </button>
      </div>
      <img className="welcome-brand" src={HORIZONTAL_LOGO} alt={BRAND_TEXT} />
      <h2>{t(code ? "Desarrolla, corrige y comprueba." : "Crea, comprende y descubre.")}</h2>
      <p>
        {t(
          code
            ? "Convierte una idea en código o mejora un proyecto con cambios y pruebas verificables."
            : "Resuelve una duda, investiga un tema o transforma tus archivos en resultados.",
        )}
      </p>
      <div className="welcome-suggestions">
        {SUGGESTIONS[code ? "code" : "chat"].map((text) => (
          <button type="button" key={text} onClick={() => onSuggestion(t(text))}>
            {t(text)} ↗
          </button>
        ))}
      </div>
    </div>
  );
}

type MessageListProps = {
  chat?: string;
  renderMarkdown: Render;
  kind: string;
  onKind: (kind: "chat" | "code") => void;
  onSuggestion: (text: string) => void;
};

function MessageList({ chat, renderMarkdown, kind, onKind, onSuggestion }: MessageListProps) {
  const data = useChatStore((state) => state.data);
  const nativePending = useChatStore((state) => state.pending);
  const nativeStage = useChatStore((state) => state.stage);
  const run = useRunRegistry((state) => (chat ? state.runs[chat] : undefined));
  const elsewhere = useRunRegistry((state) => (chat ? state.elsewhere.includes(chat) : false));
  const agent = useChatSideData((state) => state.agent);
  const tabs = useResourceTabs();
  const messages = data?.conversations?.find((conversation) => conversation.id === chat)?.messages ?? [];
  const operations = list<Operation>(agent?.operations);
  const listRef = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  useFollowBottom(listRef, history, chat, [messages.length, operations.length]);

  const pending = nativePending || !!run;
  const started = run?.started ?? (chat ? runStarts.get(chat)?.started : undefined) ?? 0;
  const showOptimistic = !!run?.optimistic && !messages.some((message) => message.content === run.optimistic && message.status === "SENDING");
  const empty = messages.length === 0 && !pending && operations.length === 0;
  const missions = withReadResults(list(agent?.missions), operations);
  const missionId = chat ? activeMissionId(missions, chat && runStarts.has(chat) ? started : undefined, pending, messages[messages.length - 1]) : undefined;
  const agents = chat ? collectSubagents(agent?.events, chat) : [];
  const document = run?.document;
  const documentOpen = !!document && tabs.visible && tabs.selected === `document-${document.id}`;
  const lastIndex = messages.length - 1;

  return (
    <div className="messages" role="log" ref={listRef} tabIndex={-1}>
      <div className="history" ref={history}>
        {empty && <Welcome kind={kind} onKind={onKind} onSuggestion={onSuggestion} />}
        {mergeAssistantMessages(messages).map(({ index, message }) => {
          if (message.role === "user") {
            return (
              <article key={index} id={`message-${index}`} className="message user">
                <span className="message-label">{t("Tú")}</span>
                <div className="message-body">{messageText(message)}</div>
              </article>
            );
          }
          const own = list<{ id?: string }>(message.operations)
            .map((entry) => operations.find((operation) => operation.id === entry?.id))
            .filter((operation): operation is Operation => !!operation);
          const events = Array.isArray(message.process_events)
            ? (message.process_events as Array<Record<string, unknown>>)
            : list<unknown>(message.public_progress).map((text) => ({ text: typeof text === "string" ? text : "" }));
          const from = typeof message.process_started === "number" ? message.process_started : undefined;
          const until = typeof message.process_finished === "number" ? message.process_finished : Infinity;
          const helpers = from === undefined ? [] : agents.filter((entry) => entry.started >= from && entry.started <= until);
          const webReads = own
            .filter((operation) => operation.status === "COMPLETED" && operation.proposal?.capability === "web_read")
            .map((operation) => operation.result);
          const handOver =
            !!chat &&
            !run &&
            index === lastIndex &&
            !revealedChats.has(chat) &&
            runStarts.has(chat) &&
            index >= runStarts.get(chat)!.requestStart;
          return (
            <article key={index} id={`message-${index}`} className="message assistant">
              <span className="message-label">KAVRO</span>
              <ProcessPanel
                events={events}
                operations={own}
                agents={helpers}
                started={from}
                finished={typeof message.process_finished === "number" ? message.process_finished : undefined}
                renderProse={renderMarkdown}
                renderOperation={(operation) => <OperationLine operation={operation} />}
              />
              <div className="message-body">
                {handOver ? (
                  <StreamingReveal
                    text={messageText(message)}
                    render={renderMarkdown}
                    animate
                    memory={revealMemory(chat)}
                    onDone={() => revealedChats.add(chat)}
                  />
                ) : (
                  renderMarkdown(messageText(message))
                )}
              </div>
              <SourceCircles sources={messageSources(message.grounding, webReads)} onOpen={(url) => openChatResult(chat, { href: url })} />
            </article>
          );
        })}
        {run && showOptimistic && (
          <article className="message user">
            <span className="message-label">{t("Tú")}</span>
            <div className="message-body">{run.optimistic}</div>
          </article>
        )}
        {pending && (
          <article className="message assistant pending-turn">
            <ProcessPanel
              events={run?.processEvents ?? []}
              operations={operations.filter((operation) => (operation.requested ?? 0) >= started)}
              agents={agents.filter((entry) => entry.started >= started)}
              started={started || undefined}
              active
              renderProse={renderMarkdown}
              renderOperation={(operation) => <OperationLine operation={operation} />}
            />
            {document && (
              <ArtifactCard
                title={document.title}
                writing={document.writing}
                open={documentOpen}
                onToggle={() =>
                  documentOpen ? useResourceTabs.setState({ visible: false }) : useResourceTabs.getState().select(`document-${document.id}`)
                }
              />
            )}
            {chat && <StreamedAnswer chat={chat} renderMarkdown={renderMarkdown} />}
            {run?.plan && run.plan.length > 0 ? (
              <PlanBox items={run.plan as PlanItem[]} />
            ) : (
              missionId && (
                <div className="plan-box">
                  <MissionPhases missions={missions} activeId={missionId} />
                </div>
              )
            )}
            <WorkingStatus started={started || undefined} stage={run ? run.stage : nativeStage} tokens={run?.tokens} />
          </article>
        )}
        {!pending && elsewhere && (
          <article className="message assistant">
            <WorkingStatus stage={ELSEWHERE} />
          </article>
        )}
      </div>
    </div>
  );
}

function ConversationHeading({
  chat,
  title,
  railPressed,
  onRail,
}: {
  chat?: string;
  title: string;
  railPressed: boolean;
  onRail: () => void;
}) {
  const shown = title.slice(0, 75) || t("¿Qué construimos hoy?");
  return (
    <header className="conversation-heading">
      <h2 className="conversation-title" title={title || shown}>
        {shown}
      </h2>
      <div className="conversation-tools">
        <OpenTabsMenu chat={chat} />
        <button
          type="button"
          className="heading-button"
          title={t("Tareas de esta conversación")}
          aria-label={t("Tareas de esta conversación")}
          disabled={!chat}
          onClick={() => chat && useResourceTabs.getState().put({ id: `tasks-${chat}`, chat, title: t("Tareas"), kind: "tasks" })}
        >
          ☑
        </button>
        <button
          type="button"
          className="heading-button"
          aria-pressed={railPressed}
          title={t(railPressed ? "Ocultar resumen" : "Fijar resumen")}
          aria-label={t(railPressed ? "Ocultar resumen" : "Fijar resumen")}
          onClick={onRail}
        >
          ☷
        </button>
      </div>
    </header>
  );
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
  const conversation = useChatStore((state) => state.data?.conversations?.find((candidate) => candidate.id === chat));
  const chatKind = useChatStore((state) => {
    const kind = chat ? state.data?.chat_metadata?.[chat]?.kind : undefined;
    return typeof kind === "string" ? kind : "chat";
  });
  const error = useChatStore((state) => state.error);
  const nativePending = useChatStore((state) => state.pending);
  const run = useRunRegistry((state) => (chat ? state.runs[chat] : undefined));
  const side = useChatSideData();
  const tabs = useResourceTabs();
  const [draft, setDraftState] = useState("");
  const [busy, runAction] = useRunAction();
  const [attachMenu, setAttachMenu] = useState(false);
  const [contextOpen, setContextOpen] = useState(false);
  const [railPinned, setRailPinned] = useState(storedRailPinned);
  const [railOverPanel, setRailOverPanel] = useState(false);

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
    void useChatStore.getState().refresh();
  }, []);

  // The shown chat's composer text and side data, polled while it is shown.
  useEffect(() => {
    setDraftState(chat ? composerTexts.get(chat) ?? "" : "");
    resetChatData(chat);
    setAttachMenu(false);
    if (!chat) return;
    const tick = () => void loadChatData(chat).catch(() => undefined);
    tick();
    const timer = setInterval(tick, CHAT_DATA_POLL_MS);
    return () => clearInterval(timer);
  }, [chat]);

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

  const blank = !draft.trim();
  const restoreDraft = (back: string) => setDraft(draftRef.current.trim() ? `${draftRef.current}\n\n${back}` : back);
  const send = () => {
    if (blank) return;
    void sendMessage(draft, undefined, { restoreDraft, clearDraft: () => setDraft("") });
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

  const messages = conversation?.messages ?? [];
  const started = run?.started ?? (chat ? runStarts.get(chat)?.started : undefined);
  const missions = withReadResults(list(side.agent?.missions), list(side.agent?.operations));
  const activeMission = chat ? activeMissionId(missions, started, turnPending, messages[messages.length - 1]) : undefined;
  const plan = railPlan(turnPending, run?.plan, messages);
  const sources = collectSources(messages, list(side.agent?.operations), side.attachments);
  const { active } = contextFigures(side.context);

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

  return (
    <section
      className={`chat-workspace${panelShowsChat ? " with-preview" : ""}${panelShowsChat && tabs.expanded ? " workspace-expanded" : ""}${railShown ? "" : " rail-hidden"}`}
    >
      <div className="chat live-chat spatial-chat chat-column" aria-busy={blocked}>
        <ConversationHeading
          chat={chat}
          title={chatTitle(conversation, run?.optimistic)}
          railPressed={panelShowsChat ? railOverPanel : railPinned}
          onRail={toggleRail}
        />
        <MessageList
          chat={chat}
          renderMarkdown={renderMarkdown}
          kind={chatKind}
          onKind={(value) => void runAction(async () => useChatStore.getState().manage("kind", await ensureChat(), value))}
          onSuggestion={setDraft}
        />
        {error && (
          <p className="alert" role="alert">
            {error}
          </p>
        )}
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
            {side.attachments.map((attachment, index) => (
              <li key={attachment.id ?? index} className="attachment-chip">
                <span className="attachment-name">{attachment.name}</span> <small>{attachmentKilobytes(attachment.bytes)}</small>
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
            ))}
          </ul>
        )}
        <form
          className="composer"
          onSubmit={(event) => {
            event.preventDefault();
            send();
          }}
        >
          <div className="attach" data-menu>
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
            aria-label={t("Mensaje")}
            value={draft}
            maxLength={16000}
            placeholder={placeholder}
            disabled={busy}
            onChange={(event) => setDraft(event.target.value)}
            onKeyDown={onKeyDown}
            onPaste={onPaste}
            rows={1}
          />
          {blocked && (
            <button type="button" className="composer-submit composer-stop" onClick={() => stopChat(chat)}>
              {t("Detener")}
            </button>
          )}
          {(!blocked || !blank) && (
            <button type="submit" className="primary composer-submit send" disabled={blank || consent === false}>
              {t("Enviar ↑")}
            </button>
          )}
        </form>
        <div className="composer-controls">
          <button type="button" className="context-button" aria-expanded={contextOpen} onClick={() => setContextOpen(!contextOpen)}>
            {t("Contexto:")} {contextButtonFigure(active)} / 250K
          </button>
        </div>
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
          onCompact={() =>
            chat &&
            void runAction(() => invokeCommand("vertex_compact", { id: chat, onEvent: openRunChannel(chat) }))
          }
          onOpenSource={(source) => openSourceTab(chat, source)}
          messages={messages}
          onOpenOutput={(operation) => openChatResult(chat, { operation })}
        />
      )}
      <ResourcePanel chat={chat} renderMarkdown={renderMarkdown} />
    </section>
  );
}
