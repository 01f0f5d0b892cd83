// The position bar: one mark per stored message in one thin row; a press on a mark jumps to its
// message. A long chat's marks share the bar's pixels (see positionMarks). The bar is one stop of
// Tab (the mark last focused, else the newest message's); the side arrows step to the next mark,
// Page Up and Page Down by a tenth of the chat, Home and End to the first and last, and Enter jumps.
// Shift+Tab goes back to the chat's last message, whatever part of the chat is in view.
import { memo, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type RefObject } from "react";
import { translateText as t } from "../i18n";
import { useLocaleStore } from "../stores/locale";
import type { ChatMessage } from "../stores/chat";
import { markdownPlainText } from "./plainText";
import { nearestMark, pixelColumns, sharedColumns } from "./positionMarks";
import { turnText } from "./turnText";

/** The marks of the position bar drawn at once, and added at each following frame: a long chat's
 * thousands of buttons never hold up its first frame. */
export const POSITION_MARKS_PER_FRAME = 250;

/** A message's text as its mark tells it: the back-end's own words in the interface's language. */
const shownText = (message: ChatMessage) => {
  const content = typeof message.content === "string" ? message.content : "";
  return message.role === "user" ? content : turnText(content);
};

/** The characters of a message's plain text that its mark's tooltip shows. */
const TOOLTIP_LIMIT = 260;

type MarkProps = { index: number; text: string; label: string; width?: number; stop: boolean; onJump: (index: number) => void };

/** One message's mark, titled with the start of its plain text: drawn again only when its text or
 * its share of the bar changes. */
const PositionMark = memo(function PositionMark({ index, text, label, width, stop, onJump }: MarkProps) {
  return (
    <button
      type="button"
      data-mark={index}
      tabIndex={stop ? 0 : -1}
      title={markdownPlainText(text, TOOLTIP_LIMIT)}
      aria-label={`${label} ${index + 1}`}
      style={width === undefined ? undefined : { width }}
      onClick={() => onJump(index)}
    >
      ━
    </button>
  );
});

/** The columns of pixels the bar covers, followed as it changes size or its column moves it. */
function useColumns(bar: RefObject<HTMLElement | null>, shown: boolean): number {
  const [columns, setColumns] = useState(0);
  useLayoutEffect(() => {
    const node = bar.current;
    if (!node) return;
    const measure = () => setColumns(pixelColumns(node.getBoundingClientRect()));
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    if (node.parentElement) observer.observe(node.parentElement);
    return () => observer.disconnect();
  }, [bar, shown]);
  return columns;
}

/** The mark a key moves to from `at` among `count` marks, or none. */
export function markStep(key: string, at: number, count: number): number | undefined {
  if (count === 0) return undefined;
  const page = Math.max(1, Math.round(count / 10));
  const steps: Record<string, number> = { ArrowRight: at + 1, ArrowDown: at + 1, ArrowLeft: at - 1, ArrowUp: at - 1, PageDown: at + page, PageUp: at - page, Home: 0, End: count - 1 };
  const to = steps[key];
  return to === undefined ? undefined : Math.min(Math.max(to, 0), count - 1);
}

type PositionBarProps = {
  messages: ChatMessage[];
  onJump: (index: number) => void;
  /** Shift+Tab out of the bar: true when the list took the focus itself (its last message was not
   * in the page to take it in the page's order), and the key does nothing more. */
  onBackOut?: () => boolean;
};

/** One mark per stored message; a press jumps to it. Drawn again only when the messages change. */
export const PositionBar = memo(function PositionBar({ messages, onJump, onBackOut }: PositionBarProps) {
  useLocaleStore((state) => state.locale); // drawn again in another language
  const bar = useRef<HTMLElement>(null);
  const [drawn, setDrawn] = useState(POSITION_MARKS_PER_FRAME);
  const more = drawn < messages.length;
  useEffect(() => {
    if (!more) return;
    const frame = requestAnimationFrame(() => setDrawn((count) => count + POSITION_MARKS_PER_FRAME));
    return () => cancelAnimationFrame(frame);
  }, [more, drawn]);
  const shown = messages.length > 0;
  const [focused, setFocused] = useState<number | undefined>(undefined);
  const stop = Math.min(focused ?? messages.length - 1, drawn - 1, messages.length - 1);
  const widths = sharedColumns(messages.length, useColumns(bar, shown));
  if (!shown) return null;
  const label = t("Ir al mensaje");
  // A press between marks or past the last one: the mark drawn nearest to it.
  const onBarPress = (event: MouseEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget) return;
    const boxes = [...event.currentTarget.children].map((mark) => mark.getBoundingClientRect());
    if (boxes.length > 0) onJump(nearestMark(boxes, event.clientX));
  };
  const onKey = (event: KeyboardEvent<HTMLElement>) => {
    const at = Number((event.target as HTMLElement).dataset?.mark);
    if (Number.isNaN(at) || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.shiftKey) {
      if (event.key === "Tab" && onBackOut?.()) event.preventDefault();
      return;
    }
    const to = markStep(event.key, at, Math.min(drawn, messages.length));
    if (to === undefined) return;
    event.preventDefault();
    bar.current?.querySelector<HTMLElement>(`[data-mark="${to}"]`)?.focus();
  };
  const onFocus = (event: { target: EventTarget }) => {
    const at = Number((event.target as HTMLElement).dataset?.mark);
    if (!Number.isNaN(at)) setFocused(at);
  };
  return (
    <nav
      ref={bar}
      className={`position-bar${widths ? " shared" : ""}`}
      aria-label={t("Recorrer conversación")}
      onClick={onBarPress}
      onKeyDown={onKey}
      onFocus={onFocus}
    >
      {messages.slice(0, drawn).map((message, index) => (
        <PositionMark
          key={index}
          index={index}
          text={shownText(message)}
          label={label}
          width={widths?.[index]}
          stop={index === stop}
          onJump={onJump}
        />
      ))}
    </nav>
  );
});
