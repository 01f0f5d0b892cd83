// The conversation itself: the welcome of an empty chat, the messages with their process, files,
// media, questions and actions, then the running turn, earlier operations and the approvals waiting
// that the view puts at its end.
import { useRef, type MutableRefObject, type ReactNode } from "react";
import type { FeedbackVote } from "../contract/backend";
import { BRAND_TEXT, HORIZONTAL_LOGO } from "../brand";
import { translateText as t } from "../i18n";
import { useChatStore, useRunRegistry, revealMemory, runStart, finalRevealed, markFinalRevealed, type ChatMessage } from "../stores/chat";
import { useChatSideData } from "../stores/chatData";
import { ProcessPanel, WorkingStatus } from "../activity/ProcessPanel";
import { SourceCircles } from "../activity/SourceViews";
import { collectSubagents } from "../activity/subagents";
import { messageSources } from "../activity/sources";
import { StreamingReveal } from "../reveal/StreamingReveal";
import { ArtifactCard } from "../panel/ResourcePanel";
import { useResourceTabs } from "../panel/resourceTabs";
import { mergeAssistantMessages } from "./mergeMessages";
import { useFollowBottom } from "./followBottom";
import { OperationCard } from "./AgentCards";
import type { AgentOperation } from "./agentControls";
import { MessageActions, QuestionCard, type Question } from "./MessageActions";
import { SentAttachments, sentAttachments, type SentAttachment } from "./ChatFiles";
import { MediaGallery, type MediaItem } from "./media/MediaGallery";
import { DeferredArticle, useDrawnMessages } from "./DeferredArticle";
import { useMessageWindow } from "./messageWindow";

type Render = (text: string) => ReactNode;

/** The latest messages, drawn in full as the conversation opens (about what the view holds at the
 * window's usual size, so that its first frame waits on little Markdown); earlier ones as they come
 * near. */
export const EAGER_MESSAGES = 4;
export const ELSEWHERE = "Este chat está trabajando en otra ventana o en una tarea programada.";
const TRACE_NOTE =
  "El runtime de KAVRO registra las decisiones, permisos y resultados observados. El modelo aporta inferencia; no concede autoridad. Este registro no expone razonamiento privado.";
const RESULT_CAPABILITIES = ["report", "export_docx", "export_pdf", "export_xlsx", "export_pptx", "export_chart", "audio_master"];
const WRITTEN_RESULT = /\.(md|csv|pdf|docx|xlsx|pptx)$/i;

const list = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const record = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

export function messageText(message: ChatMessage): string {
  const summary = message.presentation?.chat_summary;
  if (typeof summary === "string" && summary) return summary;
  return typeof message.content === "string" ? message.content : "";
}

/** The files an answer produced that get a button of their own: one per path. */
export function resultButtons(operations: AgentOperation[], artifactSource?: unknown): AgentOperation[] {
  const seen = new Set<string>();
  return operations.filter((operation) => {
    const capability = operation.proposal?.capability ?? "";
    const path = operation.proposal?.path ?? "";
    if (operation.status !== "COMPLETED" || operation.id === artifactSource || seen.has(path)) return false;
    if (!RESULT_CAPABILITIES.includes(capability) && !(capability === "write_file" && WRITTEN_RESULT.test(path))) return false;
    seen.add(path);
    return true;
  });
}

/** What the list's controls do; each runs through the view's busy wrapper. */
export type MessageListActions = {
  undo: (operation: string) => void;
  openOperation: (operation: string) => void;
  openHref: (href: string) => void;
  openReport: (index: number) => void;
  vote: (index: number, vote: FeedbackVote) => void;
  fork: (index: number) => void;
  answer: (index: number, answer: string) => void;
  openAttachment: (attachment: SentAttachment) => void;
};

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
  busy: boolean;
  actions: MessageListActions;
  /** Set to the jump of the position bar: stops following and brings a message to the top. */
  jump: MutableRefObject<((index: number) => void) | null>;
  /** The running turn, drawn after the messages. */
  turn: ReactNode;
  /** The approvals waiting, drawn last. */
  approvals: ReactNode;
};

export function MessageList({ chat, renderMarkdown, kind, onKind, onSuggestion, busy, actions, jump, turn, approvals }: MessageListProps) {
  const data = useChatStore((state) => state.data);
  const nativePending = useChatStore((state) => state.pending);
  const run = useRunRegistry((state) => (chat ? state.runs[chat] : undefined));
  const elsewhere = useRunRegistry((state) => (chat ? state.elsewhere.includes(chat) : false));
  const agent = useChatSideData((state) => state.agent);
  const tabs = useResourceTabs();
  const messages = data?.conversations?.find((conversation) => conversation.id === chat)?.messages ?? [];
  const operations = list<AgentOperation>(agent?.operations);
  const listRef = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  const pending = nativePending || !!run;
  const empty = messages.length === 0 && !pending && operations.length === 0;
  const stopFollowing = useFollowBottom(listRef, history, chat, [messages.length, operations.length], empty);
  const shown = useMessageWindow(listRef, history, chat, messages.length);
  const isDrawn = useDrawnMessages(listRef, history, chat, messages.length, EAGER_MESSAGES, shown.first);
  jump.current = (index: number) => {
    stopFollowing();
    shown.reveal(index, () =>
      listRef.current?.querySelector(`#message-${index}`)?.scrollIntoView({ behavior: "smooth", block: "start" }),
    );
  };

  const blocked = pending || busy;
  const agents = chat ? collectSubagents(agent?.events, chat) : [];
  const lastIndex = messages.length - 1;
  const merged = mergeAssistantMessages(messages);
  const operationCard = (operation: AgentOperation) => (
    <OperationCard operation={operation} disabled={blocked} onOpen={actions.openOperation} onUndo={actions.undo} />
  );
  const owned = new Set(messages.flatMap((message) => list<{ id?: string }>(message.operations).map((entry) => entry?.id)));
  const earlier = operations.filter((operation) => operation.status !== "PENDING" && !owned.has(operation.id));

  const attachments = (message: ChatMessage) =>
    chat && (
      <SentAttachments chat={chat} attachments={sentAttachments(message.attachments)} disabled={blocked} onOpen={actions.openAttachment} />
    );
  const actionsRow = (index: number, message: ChatMessage, assistant: boolean) =>
    chat && (
      <MessageActions
        chat={chat}
        index={index}
        text={typeof message.content === "string" ? message.content : ""}
        assistant={assistant}
        vote={record(message.feedback).vote as FeedbackVote | undefined}
        disabled={blocked}
        onVote={(vote) => actions.vote(index, vote)}
        onFork={() => actions.fork(index)}
      />
    );

  return (
    <div className="messages" role="log" ref={listRef} tabIndex={-1}>
      <div className="history" ref={history}>
        {empty && <Welcome kind={kind} onKind={onKind} onSuggestion={onSuggestion} />}
        {shown.first > 0 && <div className="earlier-messages" data-earlier="" aria-hidden="true" style={{ height: shown.blockHeight }} />}
        {merged.map(({ index, message }) => {
          if (index < shown.first) return null;
          const user = message.role === "user";
          const className = `message ${user ? "user" : "assistant"}`;
          if (!isDrawn(index)) {
            return <DeferredArticle key={index} index={index} className={className} label={user ? t("Tú") : "KAVRO"} text={messageText(message)} />;
          }
          const drawnArticle = (children: ReactNode) => (
            <article key={index} id={`message-${index}`} className={className}>
              {children}
            </article>
          );
          if (user) {
            return drawnArticle(
              <>
                <span className="message-label">{t("Tú")}</span>
                {attachments(message)}
                <div className="message-body">{messageText(message)}</div>
                {actionsRow(index, message, false)}
              </>,
            );
          }
          const own = list<{ id?: string }>(message.operations)
            .map((entry) => operations.find((operation) => operation.id === entry?.id))
            .filter((operation): operation is AgentOperation => !!operation);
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
            !finalRevealed(chat) &&
            index >= (runStart(chat)?.requestStart ?? Infinity);
          const artifact = record(message.generated_artifact);
          const hasArtifact = Object.keys(artifact).length > 0;
          const artifactOpen =
            hasArtifact &&
            tabs.visible &&
            tabs.tabs.some((tab) => tab.id === tabs.selected && tab.chat === chat && !!artifact.sha256 && tab.preview?.sha256 === artifact.sha256);
          const question = message.question as Question | undefined;
          const traced = own.length > 0 || message.research_quality !== undefined || message.attachment_processing !== undefined;
          return drawnArticle(
            <>
              <span className="message-label">KAVRO</span>
              {attachments(message)}
              <ProcessPanel
                events={events}
                operations={own}
                agents={helpers}
                started={from}
                finished={typeof message.process_finished === "number" ? message.process_finished : undefined}
                renderProse={renderMarkdown}
                renderOperation={operationCard}
              />
              <div className="message-body">
                {handOver ? (
                  <StreamingReveal
                    text={messageText(message)}
                    render={renderMarkdown}
                    animate
                    memory={revealMemory(chat)}
                    onDone={() => markFinalRevealed(chat)}
                  />
                ) : (
                  renderMarkdown(messageText(message))
                )}
              </div>
              {chat && <MediaGallery chat={chat} items={list<MediaItem>(message.media)} />}
              {hasArtifact && (
                <ArtifactCard
                  title={typeof artifact.title === "string" ? artifact.title : ""}
                  writing={false}
                  open={artifactOpen}
                  onToggle={() => (artifactOpen ? useResourceTabs.setState({ visible: false }) : actions.openReport(index))}
                />
              )}
              {question && typeof question === "object" && (
                <QuestionCard question={question} disabled={blocked} onAnswer={(answer) => actions.answer(index, answer)} />
              )}
              <div className="message-results">
                {resultButtons(own, artifact.source_operation).map((operation) => (
                  <button type="button" key={operation.id} className="result-link" onClick={() => actions.openOperation(operation.id)}>
                    ▤ {operation.proposal?.path} ↗
                  </button>
                ))}
              </div>
              <SourceCircles sources={messageSources(message.grounding, webReads)} onOpen={actions.openHref} />
              {traced && (
                <details className="message-process kavro-traceability">
                  <summary>{t("Trazabilidad de KAVRO")}</summary>
                  <p>{t(TRACE_NOTE)}</p>
                  <pre>
                    {JSON.stringify(
                      {
                        previous_rounds: message.processing_rounds ?? [],
                        runtime: message.processing_trace,
                        research_quality: message.research_quality,
                        attachments: message.attachment_processing,
                      },
                      null,
                      2,
                    )}
                  </pre>
                </details>
              )}
              {actionsRow(index, message, true)}
            </>,
          );
        })}
        {turn}
        {!pending && elsewhere && (
          <article className="message assistant">
            <WorkingStatus stage={ELSEWHERE} />
          </article>
        )}
        {!pending && earlier.length > 0 && (
          <details className="message-process standalone-process">
            <summary>{t("Operaciones de esta conversación")}</summary>
            {earlier.map((operation) => (
              <div key={operation.id}>{operationCard(operation)}</div>
            ))}
          </details>
        )}
        {approvals}
      </div>
    </div>
  );
}
