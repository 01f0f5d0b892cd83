// The chat column: the shown chat's messages, the block of the running turn and the composer.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { translateText as t } from "../i18n";
import {
  composerTexts,
  pollRunning,
  useChatStore,
  useRunRegistry,
  useStreamTextStore,
  type ChatMessage,
} from "../stores/chat";
import { sendMessage, stopChat } from "./send";
import { ProcessPanel, WorkingStatus } from "../activity/ProcessPanel";
import { operationLine, statusLabel } from "../activity/lines";
import { PlanBox } from "../missions/PhaseList";
import { StreamingReveal } from "../reveal/StreamingReveal";
import { revealMemory, runStarts } from "../stores/chat";
import { revealedChats } from "./revealMarks";
import type { PlanItem } from "../missions/phases";

const RUNNING_POLL_MS = 2500;
const ELSEWHERE = "Este chat está trabajando en otra ventana o en una tarea programada.";

function messageText(message: ChatMessage): string {
  const summary = message.presentation?.chat_summary;
  if (typeof summary === "string" && summary) return summary;
  return typeof message.content === "string" ? message.content : "";
}

type Render = (text: string) => ReactNode;

function MessageList({ chat, renderMarkdown }: { chat?: string; renderMarkdown: Render }) {
  const data = useChatStore((state) => state.data);
  const run = useRunRegistry((state) => (chat ? state.runs[chat] : undefined));
  const elsewhere = useRunRegistry((state) => (chat ? state.elsewhere.includes(chat) : false));
  const streamed = useStreamTextStore((state) => (chat ? state.texts[chat] ?? "" : ""));
  const messages = data?.conversations?.find((conversation) => conversation.id === chat)?.messages ?? [];
  const list = useRef<HTMLDivElement>(null);
  const following = useRef(true);

  useEffect(() => {
    following.current = true;
  }, [chat]);
  useLayoutEffect(() => {
    const node = list.current;
    if (node && following.current) node.scrollTop = node.scrollHeight;
  });

  const showOptimistic = run?.optimistic && messages.length <= run.requestStart;
  const empty = messages.length === 0 && !run;
  return (
    <div
      className="messages"
      ref={list}
      onScroll={(event) => {
        const node = event.currentTarget;
        following.current = node.scrollHeight - node.scrollTop - node.clientHeight < 70;
      }}
    >
      {empty && (
        <div className="welcome">
          <h2>{t("¿En qué trabajamos hoy?")}</h2>
        </div>
      )}
      {messages.map((message, index) => {
        const handOver =
          !!chat &&
          !run &&
          index === messages.length - 1 &&
          message.role === "assistant" &&
          !revealedChats.has(chat) &&
          runStarts.has(chat) &&
          index >= runStarts.get(chat)!.requestStart;
        if (handOver) {
          return (
            <article key={index} className="message assistant">
              <StreamingReveal
                text={messageText(message)}
                render={renderMarkdown}
                animate
                memory={revealMemory(chat)}
                onDone={() => revealedChats.add(chat)}
              />
            </article>
          );
        }
        return message.role === "user" ? (
          <article key={index} className="message user">
            {messageText(message)}
          </article>
        ) : (
          <article key={index} className="message assistant">
            {renderMarkdown(messageText(message))}
          </article>
        );
      })}
      {showOptimistic && <article className="message user">{run.optimistic}</article>}
      {run && (
        <article className="message assistant pending-turn">
          <ProcessPanel
            events={run.processEvents}
            operations={[]}
            started={run.started}
            active
            renderProse={renderMarkdown}
            renderOperation={(operation) => `${operationLine(operation)} · ${statusLabel(operation.status ?? "")}`}
          />
          <StreamingReveal text={streamed} render={renderMarkdown} animate memory={revealMemory(run.chat)} />
          {run.plan && run.plan.length > 0 && <PlanBox items={run.plan as PlanItem[]} />}
          <WorkingStatus started={run.started} stage={run.stage} tokens={run.tokens} />
        </article>
      )}
      {!run && elsewhere && (
        <article className="message assistant">
          <WorkingStatus stage={ELSEWHERE} />
        </article>
      )}
    </div>
  );
}

export function ChatView({ renderMarkdown }: { renderMarkdown: Render }) {
  const chat = useChatStore((state) => state.data?.selected);
  const consent = useChatStore((state) => state.data?.consent);
  const error = useChatStore((state) => state.error);
  const pending = useChatStore((state) => state.pending);
  const running = useRunRegistry((state) => (chat ? chat in state.runs : false));
  const [draft, setDraftState] = useState("");

  const setDraft = (text: string) => {
    setDraftState(text);
    if (chat) composerTexts.set(chat, text);
  };

  useEffect(() => {
    void useChatStore.getState().refresh();
  }, []);

  useEffect(() => {
    setDraftState(chat ? composerTexts.get(chat) ?? "" : "");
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
    window.addEventListener("kavro-draft", onDraft);
    return () => window.removeEventListener("kavro-draft", onDraft);
  });

  const turnPending = pending || running;
  const blank = !draft.trim();
  const send = () => {
    if (blank) return;
    const text = draft;
    setDraft("");
    void sendMessage(text, undefined, { restoreDraft: (back) => setDraft(back) });
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing || event.repeat) return;
    event.preventDefault();
    send();
  };

  let placeholder = t("Escribe lo que necesitas…");
  if (turnPending) placeholder = t("Escribe otro mensaje; KAVRO lo toma en cuenta sin detenerse…");

  return (
    <section className="chat-workspace">
      <div className="chat-column">
        {error && (
          <p className="alert" role="alert">
            {error}
          </p>
        )}
        <MessageList chat={chat} renderMarkdown={renderMarkdown} />
        <form
          className="composer"
          onSubmit={(event) => {
            event.preventDefault();
            send();
          }}
        >
          <textarea
            aria-label={t("Mensaje")}
            value={draft}
            maxLength={16000}
            placeholder={placeholder}
            onChange={(event) => setDraft(event.target.value)}
            onKeyDown={onKeyDown}
            rows={1}
          />
          {turnPending && (
            <button type="button" className="composer-submit composer-stop" onClick={() => stopChat(chat)}>
              {t("Detener")}
            </button>
          )}
          {(!turnPending || !blank) && (
            <button type="submit" className="primary composer-submit send" disabled={blank || consent === false}>
              {t("Enviar ↑")}
            </button>
          )}
        </form>
      </div>
    </section>
  );
}
