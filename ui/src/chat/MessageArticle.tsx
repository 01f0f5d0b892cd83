// One message of the conversation drawn in full: the person's with its files and actions, or the
// assistant's with its process, text, media, report, question, results, sources and actions.
// Drawn again only when what it shows changes; whether the list's controls refuse presses reaches
// the controls alone (listControls).
import { memo, useEffect, useRef, type ReactNode } from "react";
import type { FeedbackVote } from "../contract/backend";
import { translateText as t } from "../i18n";
import { turnText } from "./turnText";
import { settledApprovalText } from "./settledApproval";
import type { ChatMessage } from "../stores/chat";
import { useLocaleStore } from "../stores/locale";
import { ProcessPanel } from "../activity/ProcessPanel";
import { SourceCircles } from "../activity/SourceViews";
import type { SubagentEntry } from "../activity/subagents";
import { messageSources } from "../activity/sources";
import { ArtifactCard } from "../sidePanel/ResourcePanel";
import { useResourceTabs } from "../sidePanel/resourceTabs";
import { list } from "../lists";
import { OperationCard } from "./AgentCards";
import type { AgentOperation } from "./agentControls";
import { FinalAnswerReveal } from "./FinalAnswerReveal";
import { MessageActions, QuestionCard, type Question } from "./MessageActions";
import { SentAttachments, sentAttachments } from "./ChatFiles";
import { MediaGallery, type MediaItem } from "./media/MediaGallery";
import type { MessageListActions } from "./MessageList";
import { MessageNode, useListBlocked, useSetAside } from "./listControls";
import { StoppedMark } from "./StoppedMark";
import { MessageEditor } from "./MessageEditor";
import { editOf, openEdit, useMessageEdit } from "./messageEdit";
import { VersionSwitch } from "./VersionSwitch";
import { failedAnswer, type VersionMark } from "./versions";
import { ImportedParts, importedModel } from "./ImportedParts";

type Render = (text: string) => ReactNode;

const TRACE_NOTE =
  "El runtime de KAVRO registra las decisiones, permisos y resultados observados. El modelo aporta inferencia; no concede autoridad. Este registro no expone razonamiento privado.";
const RESULT_CAPABILITIES = ["report", "export_docx", "export_pdf", "export_xlsx", "export_pptx", "export_chart", "audio_master"];
const WRITTEN_RESULT = /\.(md|csv|pdf|docx|xlsx|pptx)$/i;

const record = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

/** A message's content as shown, copied and read aloud: an answer that is one of the back-end's
 * fixed replies reads in the interface's language (the stored message keeps it as written). */
function shownContent(message: ChatMessage): string {
  const content = typeof message.content === "string" ? message.content : "";
  return message.role === "user" ? content : turnText(content);
}

export function messageText(message: ChatMessage): string {
  const summary = message.presentation?.chat_summary;
  if (typeof summary === "string" && summary) return turnText(summary);
  return shownContent(message);
}

/** An answer's words as drawn: told by what happened to its operations once it waits for no
 * decision any longer (see settledApproval), else its text. */
function answerText(message: ChatMessage, own: AgentOperation[]): string {
  const settled = message.role === "user" ? undefined : settledApprovalText(message.content, own);
  return settled === undefined ? messageText(message) : turnText(settled);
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

/** An operation's card inside the list, refusing presses while the list does. */
export function ListOperationCard({ operation, actions }: { operation: AgentOperation; actions: MessageListActions }) {
  const [blocked, unlessBlocked] = useListBlocked();
  return <OperationCard operation={operation} disabled={blocked} onOpen={actions.openOperation} onUndo={unlessBlocked(actions.undo)} />;
}

function Attachments({ chat, message, actions }: { chat: string; message: ChatMessage; actions: MessageListActions }) {
  const [blocked, unlessBlocked] = useListBlocked();
  return (
    <SentAttachments chat={chat} attachments={sentAttachments(message.attachments)} disabled={blocked} onOpen={unlessBlocked(actions.openAttachment)} />
  );
}

function ActionsRow({ chat, index, message, assistant, actions }: { chat: string; index: number; message: ChatMessage; assistant: boolean; actions: MessageListActions }) {
  const [blocked, unlessBlocked, running] = useListBlocked();
  return (
    <MessageActions
      chat={chat}
      index={index}
      text={shownContent(message)}
      assistant={assistant}
      vote={record(message.feedback).vote as FeedbackVote | undefined}
      disabled={blocked}
      onVote={unlessBlocked((vote: FeedbackVote) => actions.vote(index, vote))}
      onFork={unlessBlocked(() => actions.fork(index))}
      onEdit={assistant ? undefined : unlessBlocked(() => openEdit(chat, index, message))}
      onRegenerate={assistant ? unlessBlocked(() => actions.regenerate(index)) : undefined}
      failed={assistant && failedAnswer(message)}
      running={running}
    />
  );
}

function Versions({ mark, actions }: { mark: VersionMark; actions: MessageListActions }) {
  const [blocked] = useListBlocked();
  return <VersionSwitch mark={mark} blocked={blocked} onChoose={actions.chooseVersion} />;
}

function Editor({ chat, index, actions }: { chat: string; index: number; actions: MessageListActions }) {
  const edit = useMessageEdit(editOf(chat, index));
  const [blocked, , running] = useListBlocked();
  return edit ? <MessageEditor edit={edit} blocked={blocked} running={running} onSend={actions.sendEdit} /> : null;
}

/** The person's message `index` of `chat` gives the focus back to its "Editar" as its edit box closes unsent. */
function useEditReturn(chat: string | undefined, index: number, node: { current: HTMLElement | null }, editing: boolean) {
  const returning = useMessageEdit((state) => state.returning?.chat === chat && state.returning?.index === index);
  useEffect(() => {
    if (!returning || editing) return;
    node.current?.querySelector<HTMLButtonElement>(".message-edit")?.focus();
    useMessageEdit.setState({ returning: undefined });
  }, [returning, editing, node]);
}

function AskedQuestion({ index, question, actions }: { index: number; question: Question; actions: MessageListActions }) {
  const [blocked, unlessBlocked] = useListBlocked();
  return <QuestionCard question={question} disabled={blocked} onAnswer={unlessBlocked((answer: string) => actions.answer(index, answer))} />;
}

/** Whether the side panel shows this answer's report now. */
function useArtifactOpen(chat: string | undefined, artifact: Record<string, unknown>): boolean {
  const sha = typeof artifact.sha256 === "string" && artifact.sha256 ? artifact.sha256 : undefined;
  return useResourceTabs(
    (tabs) => !!sha && tabs.visible && tabs.tabs.some((tab) => tab.id === tabs.selected && tab.chat === chat && tab.preview?.sha256 === sha),
  );
}

type Props = {
  chat?: string;
  index: number;
  message: ChatMessage;
  /** The answer's operations, from the chat's agent snapshot. */
  own: AgentOperation[];
  /** The specialists its turn delegated to. */
  helpers: SubagentEntry[];
  /** The answer just finished, typed out from where its stream stopped. */
  handOver: boolean;
  /** The mark of the versions of its turn, when it stands beside this message. */
  mark?: VersionMark;
  renderMarkdown: Render;
  renderOperation: (operation: AgentOperation) => ReactNode;
  actions: MessageListActions;
};

export const MessageArticle = memo(function MessageArticle({ chat, index, message, own, helpers, handOver, mark, renderMarkdown, renderOperation, actions }: Props) {
  useLocaleStore((state) => state.locale); // drawn again in another language
  const user = message.role === "user";
  const artifact = record(message.generated_artifact);
  const artifactOpen = useArtifactOpen(chat, artifact);
  const node = useRef<HTMLElement>(null);
  const aside = useSetAside(node);
  const editing = useMessageEdit((state) => !!editOf(chat, index)(state));
  useEditReturn(chat, index, node, editing);
  const versions = mark && <Versions mark={mark} actions={actions} />;
  const article = (children: ReactNode) => (
    <article
      ref={node}
      id={`message-${index}`}
      className={`message ${user ? "user" : "assistant"}${aside === undefined ? "" : " set-aside"}`}
      style={aside === undefined ? undefined : { height: aside }}
    >
      <MessageNode.Provider value={node}>{children}</MessageNode.Provider>
      {aside !== undefined && <div className="set-aside-text">{answerText(message, own)}</div>}
    </article>
  );
  const attachments = chat && <Attachments chat={chat} message={message} actions={actions} />;
  const actionsRow = chat && <ActionsRow chat={chat} index={index} message={message} assistant={!user} actions={actions} />;
  if (user) {
    return article(
      <>
        <span className="message-label">{t("Tú")}</span>
        {editing && chat ? (
          <Editor chat={chat} index={index} actions={actions} />
        ) : (
          <>
            {attachments}
            {chat && <MediaGallery chat={chat} items={list<MediaItem>(message.media)} />}
            <div className="message-body">{messageText(message)}</div>
            <ImportedParts message={message} />
            {versions}
            {actionsRow}
          </>
        )}
      </>,
    );
  }
  const events = Array.isArray(message.process_events)
    ? (message.process_events as Array<Record<string, unknown>>)
    : list<unknown>(message.public_progress).map((text) => ({ text: typeof text === "string" ? text : "" }));
  const from = typeof message.process_started === "number" ? message.process_started : undefined;
  const webReads = own
    .filter((operation) => operation.status === "COMPLETED" && operation.proposal?.capability === "web_read")
    .map((operation) => operation.result);
  const hasArtifact = Object.keys(artifact).length > 0;
  const question = message.question as Question | undefined;
  const traced = own.length > 0 || message.research_quality !== undefined || message.attachment_processing !== undefined;
  return article(
    <>
      <span className="message-label">{importedModel(message) ?? "KAVRO"}</span>
      {attachments}
      <ImportedParts message={message} />
      <ProcessPanel
        events={events}
        operations={own}
        agents={helpers}
        started={from}
        finished={typeof message.process_finished === "number" ? message.process_finished : undefined}
        renderProse={renderMarkdown}
        renderOperation={renderOperation}
      />
      <div className="message-body">
        {handOver && chat ? (
          <FinalAnswerReveal chat={chat} text={answerText(message, own)} render={renderMarkdown} />
        ) : (
          renderMarkdown(answerText(message, own))
        )}
      </div>
      <StoppedMark message={message} />
      {chat && <MediaGallery chat={chat} items={list<MediaItem>(message.media)} />}
      {hasArtifact && (
        <ArtifactCard
          title={typeof artifact.title === "string" ? artifact.title : ""}
          writing={false}
          open={artifactOpen}
          onToggle={() => (artifactOpen ? useResourceTabs.setState({ visible: false }) : actions.openReport(index))}
        />
      )}
      {question && typeof question === "object" && <AskedQuestion index={index} question={question} actions={actions} />}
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
      {versions}
      {actionsRow}
    </>,
  );
});
