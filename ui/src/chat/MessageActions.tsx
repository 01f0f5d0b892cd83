// The row under every message (copy, rating, natural voice and the menu with the local voice and
// the fork), and the card through which the assistant asks one clarifying question.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { translateText as t } from "../i18n";
import type { FeedbackVote } from "../contract/backend";
import type { QuestionStatus } from "../contract/backend";
import { useClosableMenu } from "../navigation/closableMenu";
import { useFloating } from "../floatingMenu";
import { playNarration, readWithLocalVoice, useNarrationStore } from "./voice/narration";
import { clipboard } from "../clipboard";
import { STOP_TO_CHANGE } from "./send";

export const COPIED_MS = 1800;
export const COPY_FAILED = "No se pudo copiar el mensaje.";
export const NARRATION_FAILED = "No se pudo reproducir la voz. Puedes reintentar o elegir una voz local en Más opciones.";
export const QUESTION_TITLE = "El asistente tiene una pregunta";

type IconKind = "copy" | "up" | "down" | "voice" | "more" | "stop" | "edit" | "regenerate";

export function MessageIcon({ kind }: { kind: IconKind }) {
  const common = { fill: "none", stroke: "currentColor", strokeWidth: 1.5, strokeLinecap: "round", strokeLinejoin: "round" } as const;
  let body;
  if (kind === "copy")
    body = (
      <>
        <rect x={8} y={8} width={12} height={12} rx={2} />
        <path d="M16 8V4H4v12h4" />
      </>
    );
  else if (kind === "up") body = <path d="M7 10v10H3V10h4Zm0 1 5-8c2 0 2 3 1 6h6c2 0 2 2 1 4l-2 7H7" />;
  else if (kind === "down") body = <path d="M7 14V4H3v10h4Zm0-1 5 8c2 0 2-3 1-6h6c2 0 2-2 1-4l-2-7H7" />;
  else if (kind === "voice")
    body = (
      <>
        <path d="M4 9h4l5-5v16l-5-5H4V9Z" />
        <path d="M17 8a6 6 0 0 1 0 8m3-11a10 10 0 0 1 0 14" />
      </>
    );
  else if (kind === "edit") body = <path d="M4 20h4L19 9l-4-4L4 16v4Zm9-13 4 4" />;
  else if (kind === "regenerate")
    body = (
      <>
        <path d="M20 12a8 8 0 1 1-2.3-5.7" />
        <path d="M20 4v5h-5" />
      </>
    );
  else if (kind === "more")
    body = (
      <>
        <circle cx={5} cy={12} r={1} />
        <circle cx={12} cy={12} r={1} />
        <circle cx={19} cy={12} r={1} />
      </>
    );
  else body = <rect x={6} y={6} width={12} height={12} rx={1} />;
  return (
    <svg viewBox="0 0 24 24" width={17} height={17} aria-hidden="true" {...common}>
      {body}
    </svg>
  );
}

export { clipboard };

type MessageActionsProps = {
  chat: string;
  index: number;
  text: string;
  assistant: boolean;
  vote?: FeedbackVote;
  disabled: boolean;
  onVote: (vote: FeedbackVote) => void;
  onFork: () => void;
  /** The person's message: opens its edit. */
  onEdit?: () => void;
  /** An answer: runs its turn again, named "Reintentar" when it `failed`. */
  onRegenerate?: () => void;
  failed?: boolean;
  /** A turn runs in the chat: editing and regenerating wait until it is stopped, and say so. */
  running?: boolean;
};

export function MessageActions({ chat, index, text, assistant, vote, disabled, onVote, onFork, onEdit, onRegenerate, failed, running }: MessageActionsProps) {
  const key = `${chat}:${index}`;
  // Only this message's reading and whether local voices exist: a reading redraws its own row.
  const phase = useNarrationStore((state) => (state.key === key ? state.phase : undefined));
  const localVoices = useNarrationStore((state) => state.voices.length > 0);
  const reading = phase === "playing" || phase === "loading";
  const [copied, setCopied] = useState(false);
  const [copyError, setCopyError] = useState("");
  // A press of edit or regenerate while a turn runs: the sentence that says why it waits.
  const [waitShown, setWaitShown] = useState(false);
  useEffect(() => {
    if (!running) setWaitShown(false);
  }, [running]);
  const { open: menu, setOpen: setMenu, props: menuProps } = useClosableMenu<HTMLDivElement>();
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const opener = useRef<HTMLButtonElement>(null);
  const menuBox = useRef<HTMLDivElement>(null);
  useEffect(() => () => clearTimeout(timer.current), []);
  // The menu opens above its button, or below it where the messages' view has no room above (the
  // chat's first message, under the heading), shifted inside the view under a message at the
  // column's right.
  useFloating(menuBox, menu, () => opener.current, { side: "above", within: () => opener.current?.closest(".messages") });

  const copy = async () => {
    try {
      await clipboard.write(text);
      setCopied(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      setCopyError(t(COPY_FAILED));
    }
  };
  const copyLabel = t(copied ? "Copiado" : "Copiar");
  const voiceLabel = t(reading ? "Detener lectura" : "Escuchar con voz natural de Google");
  const up = t("Me gusta; valoración local");
  const down = t("No me gusta; valoración local");
  const more = t("Más opciones");
  const editLabel = t("Editar");
  const regenerateLabel = t(failed ? "Reintentar" : "Regenerar");
  const waiting = t(STOP_TO_CHANGE);
  /** A press of edit or regenerate: refused with its reason while a turn runs, ignored while a change is under way. */
  const change = (act?: () => void) => () => {
    if (running) setWaitShown(true);
    else if (!disabled) act?.();
  };

  // "Editar" and "Regenerar": an icon named for its action, told as refused while the chat answers.
  const changeButton = (kind: "edit" | "regenerate", label: string, action: () => void) => (
    <button
      type="button"
      className={`message-${kind}`}
      title={running ? waiting : label}
      aria-label={label}
      aria-disabled={disabled || undefined}
      onClick={change(action)}
    >
      <MessageIcon kind={kind} />
    </button>
  );
  return (
    <div className="message-actions" role="group" aria-label={t("Acciones del mensaje")}>
      {onRegenerate && failed && (
        <button type="button" className="message-retry" title={running ? waiting : undefined} aria-disabled={disabled || undefined} onClick={change(onRegenerate)}>
          <MessageIcon kind="regenerate" />
          {regenerateLabel}
        </button>
      )}
      {onEdit && changeButton("edit", editLabel, onEdit)}
      <button type="button" title={copyLabel} aria-label={copyLabel} onClick={() => void copy()}>
        <MessageIcon kind="copy" />
      </button>
      {onRegenerate && !failed && changeButton("regenerate", regenerateLabel, onRegenerate)}
      {assistant && (
        <>
          <button type="button" title={up} aria-label={up} aria-pressed={vote === "up"} disabled={disabled} onClick={() => onVote(vote === "up" ? "none" : "up")}>
            <MessageIcon kind="up" />
          </button>
          <button
            type="button"
            title={down}
            aria-label={down}
            aria-pressed={vote === "down"}
            disabled={disabled}
            onClick={() => onVote(vote === "down" ? "none" : "down")}
          >
            <MessageIcon kind="down" />
          </button>
        </>
      )}
      <button
        type="button"
        title={voiceLabel}
        aria-label={voiceLabel}
        aria-pressed={reading}
        disabled={disabled && !reading}
        onClick={() => void playNarration(chat, index, text)}
      >
        <MessageIcon kind={reading ? "stop" : "voice"} />
      </button>
      <div
        className="message-more"
        {...menuProps}
        onKeyDown={(event) => {
          if (event.key !== "Escape" || !menu) return;
          setMenu(false);
          opener.current?.focus();
        }}
      >
        <button ref={opener} type="button" title={more} aria-label={more} aria-expanded={menu} onClick={() => setMenu(!menu)}>
          <MessageIcon kind="more" />
        </button>
        {menu && (
          <div ref={menuBox} className="message-more-menu" role="menu">
            {onEdit && (
              <button
                type="button"
                role="menuitem"
                disabled={disabled}
                onClick={() => {
                  setMenu(false);
                  onEdit();
                }}
              >
                {editLabel}
              </button>
            )}
            {onEdit && running && <p>{waiting}</p>}
            <button
              type="button"
              role="menuitem"
              disabled={!localVoices}
              onClick={() => {
                setMenu(false);
                readWithLocalVoice(key, text);
              }}
            >
              {t("Leer con una voz instalada en este equipo")}
            </button>
            <button
              type="button"
              role="menuitem"
              disabled={disabled}
              onClick={() => {
                setMenu(false);
                onFork();
              }}
            >
              {t("Seguir desde aquí en un nuevo chat")}
            </button>
            <p>{t("Copia el contexto hasta este mensaje. No transfiere permisos ni archivos adjuntos.")}</p>
          </div>
        )}
      </div>
      {phase === "loading" && <span role="status">{t("Preparando voz natural…")}</span>}
      {copied && <span role="status">{t("Copiado")}</span>}
      {waitShown && <span role="status">{waiting}</span>}
      {copyError ? (
        <span role="status">{copyError}</span>
      ) : (
        phase === "error" && <span role="status">{t(NARRATION_FAILED)}</span>
      )}
    </div>
  );
}

/** A question the turn put to the person, waiting until it is answered. */
export type Question = { status?: QuestionStatus; prompt?: string; options?: string[]; recommended?: number; answer?: string };

export function QuestionCard({ question, disabled, onAnswer }: { question: Question; disabled: boolean; onAnswer: (answer: string) => void }) {
  const waiting = question.status === "WAITING_ANSWER";
  const options = Array.isArray(question.options) ? question.options : [];
  const [chosen, setChosen] = useState(typeof question.recommended === "number" ? question.recommended : 0);
  const [own, setOwn] = useState("");
  const ownBox = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    if (!waiting) return;
    const previous = document.title;
    document.title = `KAVRO · ${t(QUESTION_TITLE)}`;
    return () => {
      document.title = previous;
    };
  }, [waiting]);
  useEffect(() => {
    if (chosen === -1) ownBox.current?.focus();
  }, [chosen]);

  if (!waiting) {
    return (
      <p className="question-answered">
        {t("Tu respuesta")}: {question.answer ?? ""}
      </p>
    );
  }
  const blocked = disabled || (chosen === -1 && own.trim() === "");
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (blocked) return;
    onAnswer(chosen === -1 ? own : options[chosen] ?? "");
  };
  return (
    <form className="question-card" onSubmit={submit}>
      <p className="question-alert" role="alert">
        {t(QUESTION_TITLE)}
      </p>
      <strong>{question.prompt}</strong>
      {options.map((option, index) => (
        <label key={index}>
          <input type="radio" name="clarification" checked={chosen === index} onChange={() => setChosen(index)} />
          {option}
          {index === question.recommended && ` · ${t("Recomendada")}`}
        </label>
      ))}
      <label>
        <input type="radio" name="clarification" checked={chosen === -1} onChange={() => setChosen(-1)} />
        {t("Escribir otra respuesta")}
      </label>
      {chosen === -1 && <textarea ref={ownBox} required maxLength={8000} value={own} onChange={(event) => setOwn(event.target.value)} />}
      <button type="submit" className="primary" disabled={blocked}>
        {t("Responder y continuar")}
      </button>
    </form>
  );
}
