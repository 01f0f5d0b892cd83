// Find in the shown chat (Ctrl+F): a small bar above the messages with the words to find,
// which of the matches is shown of how many, the steps up and down and its close. Every search is
// one call for the whole chat; as its answer comes, the newest match is the one shown. Enter goes
// down to the next match, Shift+Enter up, both going round; each brings its message into view with
// the words marked. Escape or "×" closes it, ends the marks and gives the focus back to where it
// was before Ctrl+F.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import "./find.css";
import { translateText as t } from "../i18n";
import { modalLayerOpen, useFocusReturn } from "../modalLayer";
import { hasWords, searchCalls, type FoundMessage } from "../searchCalls";
import { isShortcut } from "../shortcutKeys";
import { setError } from "./chatActions";
import { clearFound, showFound } from "./foundMarks";
import { FIND_LIMIT, findCount, inChatOrder, steppedMatch } from "./findInChat";

type Found = { matches: FoundMessage[]; current: number };

const mark = (chat: string, match: FoundMessage) => showFound(chat, match.index, match.marks, { lasting: true });

/**
 * Ctrl+F while `chat` is shown: a number that grows with each press (the bar opens, or selects its
 * text), 0 while the bar is closed; with the bar's close. Another chat shown closes it.
 */
export function useFindRequest(chat: string | undefined): [number, () => void] {
  const [request, setRequest] = useState(0);
  useEffect(() => setRequest(0), [chat]);
  useEffect(() => {
    if (!chat) return;
    const onKey = (event: KeyboardEvent) => {
      if (!isShortcut(event, "find") || modalLayerOpen()) return;
      event.preventDefault();
      setRequest((count) => count + 1);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [chat]);
  return [request, () => setRequest(0)];
}

type Props = {
  chat: string;
  /** Grows with each Ctrl+F: the field takes the focus with its text selected. */
  request: number;
  onClose: () => void;
};

export function FindBar({ chat, request, onClose }: Props) {
  const bar = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const [text, setText] = useState("");
  const [found, setFound] = useState<Found | null>(null);
  const [calls] = useState(() =>
    searchCalls((answer, args) => {
      const matches = inChatOrder(answer.messages);
      setFound({ matches, current: matches.length - 1 });
      if (matches.length > 0 && args.chat) mark(args.chat, matches[matches.length - 1]);
      else clearFound(chat);
    }, setError),
  );
  // Before the field takes the focus: what had it then has it back as the bar goes.
  useFocusReturn(bar);
  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, [request]);
  useEffect(
    () => () => {
      calls.drop();
      clearFound(chat);
    },
    [calls, chat],
  );

  const change = (value: string) => {
    setText(value);
    if (hasWords(value)) {
      calls.ask({ query: value, chat, limit: FIND_LIMIT });
      return;
    }
    calls.drop();
    setFound(null);
    clearFound(chat);
  };
  const count = found?.matches.length ?? 0;
  const step = (direction: 1 | -1) => {
    if (!found || count === 0) return;
    const current = steppedMatch(found.current, direction, count);
    setFound({ ...found, current });
    mark(chat, found.matches[current]);
  };
  const onFieldKey = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    step(event.shiftKey ? -1 : 1);
  };
  const onBarKey = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    onClose();
  };

  return (
    <div className="find-bar-place">
      <div ref={bar} className="find-bar" role="search" aria-label={t("Buscar en este chat")} onKeyDown={onBarKey}>
        <input
          ref={field}
          type="text"
          className="find-field"
          aria-label={t("Buscar en este chat")}
          placeholder={t("Buscar en este chat")}
          value={text}
          onChange={(event) => change(event.target.value)}
          onKeyDown={onFieldKey}
        />
        <span className="find-count" role="status">
          {findCount(found)}
        </span>
        <button type="button" className="find-step" aria-label={t("Coincidencia anterior")} title={t("Coincidencia anterior")} disabled={count === 0} onClick={() => step(-1)}>
          ↑
        </button>
        <button type="button" className="find-step" aria-label={t("Coincidencia siguiente")} title={t("Coincidencia siguiente")} disabled={count === 0} onClick={() => step(1)}>
          ↓
        </button>
        <button type="button" className="find-close" aria-label={t("Cerrar")} title={t("Cerrar")} onClick={onClose}>
          ×
        </button>
      </div>
    </div>
  );
}
