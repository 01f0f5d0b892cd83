// The notice under an answer the person stopped while it streamed: its words are what it had
// written, kept as the answer.
import { translateText as t } from "../i18n";
import type { ChatMessage } from "../stores/chat";
import "./stoppedMark.css";

export const STOPPED_ANSWER = "Respuesta detenida";

/** Whether an answer was stopped and kept the words it had streamed. */
export const keptStoppedWords = (message: ChatMessage): boolean => message.role !== "user" && message.stopped === true;

export function StoppedMark({ message }: { message: ChatMessage }) {
  if (!keptStoppedWords(message)) return null;
  return (
    <p className="message-stopped" role="note">
      <svg viewBox="0 0 24 24" width={13} height={13} aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.6}>
        <rect x={6} y={6} width={12} height={12} rx={1.5} />
      </svg>
      {t(STOPPED_ANSWER)}
    </p>
  );
}
