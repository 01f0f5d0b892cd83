// The messages of a long conversation drawn in full only once they come near the view: the latest
// at once, the others in the page (see messageWindow) as plain-text placeholders under their
// anchors until then, so that the page's search and the messages' anchors still find them. One observer watches every placeholder
// of the list. When messages above the view grow as they are drawn, the view keeps its place (see
// viewPlace).
import { memo, startTransition, useCallback, useEffect, useRef, useState, type RefObject } from "react";

/** How far beyond the visible part of the conversation messages are drawn ahead. */
export const DRAW_AHEAD = "1600px 0px";

type Props = {
  /** The message's index in its chat. */
  index: number;
  className: string;
  label: string;
  text: string;
};

/** A message not drawn yet: its label and its plain text. Redrawn only when these change. */
export const DeferredArticle = memo(function DeferredArticle({ index, className, label, text }: Props) {
  return (
    <article id={`message-${index}`} className={`${className} deferred`} data-deferred={index}>
      <span className="message-label">{label}</span>
      <div className="message-body">{text}</div>
    </article>
  );
});

type Drawn = { chat: string | undefined; indices: Set<number> };

/**
 * Which messages of `chat` are drawn: the last `eager` of those it held when it was first shown
 * with messages and every later one, and the others once they come near. `history` holds the
 * placeholders (elements with `data-deferred`), `scroller` is the scrolling box they come near in;
 * `count` is the chat's number of messages, `first` the first of them in the page.
 */
export function useDrawnMessages(
  scroller: RefObject<HTMLElement | null>,
  history: RefObject<HTMLElement | null>,
  chat: string | undefined,
  count: number,
  eager: number,
  first = 0,
): (index: number) => boolean {
  const [drawn, setDrawn] = useState<Drawn>({ chat, indices: new Set() });
  // Where the messages drawn at once begin, fixed for the chat once it has messages, so that a
  // message drawn once stays drawn as others arrive.
  const start = useRef<{ chat: string | undefined; from?: number }>({ chat });
  if (start.current.chat !== chat) start.current = { chat };
  if (start.current.from === undefined && count > 0) start.current.from = Math.max(0, count - eager);
  const from = start.current.from ?? 0;
  const observer = useRef<IntersectionObserver | null>(null);
  const current = drawn.chat === chat ? drawn.indices : undefined;

  useEffect(() => {
    if (typeof IntersectionObserver === "undefined") return;
    const root = scroller.current;
    const made = new IntersectionObserver(
      (entries) => {
        const near = entries.filter((entry) => entry.isIntersecting && entry.target instanceof HTMLElement);
        if (near.length === 0) return;
        const indices: number[] = [];
        for (const entry of near) {
          const node = entry.target as HTMLElement;
          made.unobserve(node);
          const index = Number(node.dataset.deferred);
          if (Number.isInteger(index)) indices.push(index);
        }
        // Drawn as a transition: the page keeps painting its frames while they are drawn.
        startTransition(() =>
          setDrawn((state) => {
            const next = new Set(state.chat === chat ? state.indices : []);
            for (const index of indices) next.add(index);
            return { chat, indices: next };
          }),
        );
      },
      { root, rootMargin: DRAW_AHEAD },
    );
    observer.current = made;
    return () => {
      made.disconnect();
      observer.current = null;
    };
  }, [chat, scroller]);

  // Placeholders come with another chat, with more messages and with earlier ones put in the page;
  // observing one twice changes nothing.
  useEffect(() => {
    const made = observer.current;
    if (!made || !history.current) return;
    for (const node of history.current.querySelectorAll("[data-deferred]")) made.observe(node);
  }, [chat, count, drawn, first]);

  // The same function while what is drawn stays the same: the list's messages need not be gone
  // through again when something else changes.
  return useCallback(
    (index: number) => typeof IntersectionObserver === "undefined" || index >= from || (current?.has(index) ?? false),
    [from, current],
  );
}
