// The conversation itself: the welcome of an empty chat, the messages with their process, files,
// media, questions and actions, then the running turn, earlier operations and the approvals waiting
// of the latest turn; the approvals of an earlier turn stand after that turn's answer.
import { Fragment, useCallback, useLayoutEffect, useMemo, useRef, type MutableRefObject, type ReactNode } from "react";
import type { FeedbackVote } from "../contract/backend";
import { BRAND_TEXT, HORIZONTAL_LOGO } from "../brand";
import { translateText as t } from "../i18n";
import { markFinalRevealed, useChatMemory, useChatStore, useRunRegistry, runStart } from "../stores/chat";
import { useChatSideData } from "../stores/chatData";
import { useLocaleStore } from "../stores/locale";
import { shareData } from "../stores/sharedSnapshot";
import { WorkingStatus } from "../activity/ProcessPanel";
import { collectSubagents } from "../activity/subagents";
import { list } from "../lists";
import { mergeAssistantMessages } from "./mergeMessages";
import { groupApprovals } from "./approvalTurns";
import { useFollowBottom } from "./followBottom";
import { useHeldPlace } from "./heldPlace";
import { useJumpAim } from "./jumpAim";
import { useMarkedMessage } from "./markedMessage";
import type { AgentOperation } from "./agentControls";
import type { SentAttachment } from "./ChatFiles";
import { DeferredArticle, useDrawnMessages } from "./DeferredArticle";
import { ListOperationCard, MessageArticle, messageText } from "./MessageArticle";
import { ListControlsContext, useListControls } from "./listControls";
import { useMessageWindow } from "./messageWindow";
import { useViewPlace } from "./viewPlace";
import { useWaitingEnd } from "./waitingEnd";
import { versionMarks } from "./versions";
import type { MessageEdit } from "./messageEdit";

type Render = (text: string) => ReactNode;

/** The latest messages, drawn in full as the conversation opens (about what the view holds at the
 * window's usual size, so that its first frame waits on little Markdown); earlier ones as they come
 * near. */
export const EAGER_MESSAGES = 4;
export const ELSEWHERE = "Este chat está trabajando en otra ventana o en una tarea programada.";

const NONE: never[] = [];

export type MessageJump = (index: number, arrived?: () => void) => void;

/** What the list's controls do; each runs through the view's busy wrapper. */
export type MessageListActions = {
  undo: (operation: string) => void;
  openOperation: (operation: string) => void;
  openHref: (href: string) => void;
  openReport: (index: number) => void;
  vote: (index: number, vote: FeedbackVote) => void;
  fork: (index: number) => void;
  answer: (index: number, answer: string) => void;
  /** Sends the edit open on a message of the person's as a new version of its turn. */
  sendEdit: (edit: MessageEdit) => void;
  /** Runs the turn of the answer `index` again (or retries it after it failed). */
  regenerate: (index: number) => void;
  /** Shows version `version` of the turn at the person's message `at`. */
  chooseVersion: (at: number, version: number) => void;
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
  /** A change is under way or the view still settles: the messages' controls refuse presses. */
  busy: boolean;
  actions: MessageListActions;
  /** Set to the jump of the position bar: stops following and brings a message to the top; `arrived`
   * may move the view further once it is there (to a word inside the message). */
  jump: MutableRefObject<MessageJump | null>;
  /** The running turn, drawn after the messages. */
  turn: ReactNode;
  /** The cards of `operations`, approvals waiting that one turn asked for; `running`: a run of the
   * chat is under way; `followed`: later turns follow that turn. */
  approvals: (operations: AgentOperation[], running: boolean, followed: boolean) => ReactNode;
};

/** The values drawn into each message kept as they were while they hold the same data, per message
 * of the shown chat: a message is drawn again only when what it shows changed. */
function useKeptPerMessage(chat: string | undefined) {
  const kept = useRef<{ chat: string | undefined; values: Map<string, unknown> }>({ chat, values: new Map() });
  if (kept.current.chat !== chat) kept.current = { chat, values: new Map() };
  const values = kept.current.values;
  return <T,>(key: string, value: T): T => {
    const held = shareData(values.get(key), value);
    values.set(key, held);
    return held;
  };
}

export function MessageList({ chat, renderMarkdown, kind, onKind, onSuggestion, busy, actions, jump, turn, approvals }: MessageListProps) {
  const messages = useChatStore((state) => state.data?.conversations?.find((conversation) => conversation.id === chat)?.messages) ?? NONE;
  const versions = useChatStore((state) => state.data?.conversations?.find((conversation) => conversation.id === chat)?.versions);
  const nativePending = useChatStore((state) => state.pending);
  const run = useRunRegistry((state) => (chat ? state.runs[chat] : undefined));
  const elsewhere = useRunRegistry((state) => (chat ? state.elsewhere.includes(chat) : false));
  const revealed = useChatMemory((state) => (chat ? state.revealedChats[chat] === true : false));
  const agent = useChatSideData((state) => state.agent);
  const agentChat = useChatSideData((state) => state.chat);
  const operations: AgentOperation[] = Array.isArray(agent?.operations) ? (agent.operations as AgentOperation[]) : NONE;
  const locale = useLocaleStore((state) => state.locale);
  const listRef = useRef<HTMLDivElement>(null);
  const history = useRef<HTMLDivElement>(null);
  const pending = nativePending || !!run;
  const empty = messages.length === 0 && !pending && operations.length === 0;
  // Its own moves (a control brought into view) choose the view's place again, as a jump's do.
  const follow = useFollowBottom(listRef, history, chat, [messages.length, operations.length], empty, () => moved());
  const { keep: keepPlace, moved } = useViewPlace(listRef, history, chat, follow.following);
  useHeldPlace(listRef, history, chat, pending, busy);
  const aim = useJumpAim(listRef, chat, moved);
  const shown = useMessageWindow(listRef, history, chat, messages.length);
  const isDrawn = useDrawnMessages(listRef, history, chat, messages.length, EAGER_MESSAGES, shown.first);
  const keep = useKeptPerMessage(chat);
  jump.current = (index, arrived) => {
    follow.stop(aim.running);
    // The view's place before the messages up to `index` come into the page.
    keepPlace();
    const landed = arrived && (() => {
      arrived();
      moved();
    });
    shown.reveal(index, () => aim.start(index, landed));
  };
  useMarkedMessage(listRef, chat, messages, jump);

  const controls = useListControls(listRef, pending || busy, pending || elsewhere);
  const marks = useMemo(() => versionMarks({ id: chat ?? "", messages, versions }), [chat, messages, versions]);
  // A new version of a turn under way: the turn it replaces is no longer shown, until the new
  // message comes from the store in its place.
  const replacedFrom = run?.replaces && messages[run.requestStart]?.status !== "SENDING" ? run.requestStart : Infinity;
  const agents = useMemo(() => (chat ? collectSubagents(agent?.events, chat) : NONE), [agent?.events, chat]);
  const lastIndex = messages.length - 1;
  const merged = useMemo(() => mergeAssistantMessages(messages), [messages]);
  const renderOperation = useCallback((operation: AgentOperation) => <ListOperationCard operation={operation} actions={actions} />, [actions]);
  // The chat's finished operations that no message holds: gone through again only when the
  // messages or the operations change, not at each drawing of the list.
  const earlier = useMemo(() => {
    const owned = new Set(messages.flatMap((message) => list<{ id?: string }>(message.operations).map((entry) => entry?.id)));
    return operations.filter((operation) => operation.status !== "PENDING" && !owned.has(operation.id));
  }, [messages, operations]);
  // The approvals waiting, each with the turn that asked for it.
  const waiting = useMemo(() => groupApprovals(messages, merged, operations, pending), [messages, merged, operations, pending]);
  // The turns followed by later ones whose cards were drawn since the chat's last run started: once
  // their last card is decided they are still drawn, for the decided cards they keep.
  const drawnTurns = useRef(new Set<string>());
  useLayoutEffect(() => {
    if (pending) drawnTurns.current.clear();
    else for (const index of waiting.after.keys()) drawnTurns.current.add(`approvals-${agentChat}-after-${index}`);
  });
  const cards = (operations: AgentOperation[] | undefined, place: string) => {
    const key = `approvals-${agentChat}-${place}`;
    const drawn = operations ?? (drawnTurns.current.has(key) ? NONE : undefined);
    return drawn && (drawn.length > 0 || place !== "end") && <Fragment key={key}>{approvals(drawn, pending, place !== "end")}</Fragment>;
  };
  // The answer just finished, typed out from where its stream stopped.
  // Drawn plain as soon as it is whole: the typed drawing lays some answers out otherwise (a list
  // typed block by block), and the view settles only once the plain one is drawn.
  // A turn that ends waiting on its cards shows its answer whole at once: typed out, its lines
  // would push the cards under it down while a pointer goes to them.
  const justEnded = !!chat && !run && !revealed && lastIndex >= (runStart(chat)?.requestStart ?? Infinity);
  const cardsBelow = waiting.end.length > 0;
  useWaitingEnd(listRef, history, chat, cardsBelow, follow.following);
  const handOver = justEnded && !cardsBelow ? lastIndex : -1;
  useLayoutEffect(() => {
    if (chat && justEnded && cardsBelow) markFinalRevealed(chat);
  }, [chat, justEnded, cardsBelow]);

  // The messages, gone through again only when something they show changed: not for the busy
  // state, the running turn or the approvals.
  const items = useMemo(
    () =>
      merged.map(({ index, message }) => {
        if (index < shown.first || index >= replacedFrom) return null;
        const user = message.role === "user";
        if (!isDrawn(index)) {
          return (
            <DeferredArticle
              key={index}
              index={index}
              className={`message ${user ? "user" : "assistant"}`}
              label={user ? t("Tú") : "KAVRO"}
              text={messageText(message)}
            />
          );
        }
        const own = user
          ? NONE
          : list<{ id?: string }>(message.operations)
              .map((entry) => operations.find((operation) => operation.id === entry?.id))
              .filter((operation): operation is AgentOperation => !!operation);
        const from = typeof message.process_started === "number" ? message.process_started : undefined;
        const until = typeof message.process_finished === "number" ? message.process_finished : Infinity;
        const helpers = user || from === undefined ? NONE : agents.filter((entry) => entry.started >= from && entry.started <= until);
        const mark = marks.get(index);
        return (
          <MessageArticle
            key={index}
            chat={chat}
            index={index}
            message={message}
            own={own.length === 0 ? NONE : keep(`own-${index}`, own)}
            helpers={helpers.length === 0 ? NONE : keep(`helpers-${index}`, helpers)}
            handOver={index === handOver}
            mark={mark && keep(`mark-${index}`, mark)}
            renderMarkdown={renderMarkdown}
            renderOperation={renderOperation}
            actions={actions}
          />
        );
      }),
    // `keep` holds its values in a ref: the same for the chat's life. The language names the
    // placeholders.
    [merged, shown.first, replacedFrom, marks, isDrawn, operations, agents, handOver, chat, renderMarkdown, renderOperation, actions, locale],
  );
  // Messages drawn or put into the page above the view: it keeps its place before anything reads it.
  useLayoutEffect(keepPlace, [items, keepPlace]);

  return (
    <div className="messages" role="log" ref={listRef} tabIndex={-1}>
      <ListControlsContext.Provider value={controls}>
        <div className={`history${empty ? " resting" : ""}`} ref={history}>
          {empty && <Welcome kind={kind} onKind={onKind} onSuggestion={onSuggestion} />}
          {shown.first > 0 && <div className="earlier-messages" data-earlier="" aria-hidden="true" style={{ height: shown.blockHeight }} />}
          {items.flatMap((item, at) => [item, cards(waiting.after.get(merged[at].index), `after-${merged[at].index}`)])}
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
                <div key={operation.id}>{renderOperation(operation)}</div>
              ))}
            </details>
          )}
          {cards(waiting.end, "end")}
        </div>
      </ListControlsContext.Provider>
    </div>
  );
}
