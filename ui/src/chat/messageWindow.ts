// The part of a long conversation that is in the page at all. Opening a chat puts only its latest
// messages there; the earlier ones stand as one empty block of about their height, which gives
// way to more messages, a step at a time, as it comes near the view (which keeps its place, see
// viewPlace). A jump to a message before the window first brings every message from there on.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { DRAW_AHEAD } from "./DeferredArticle";

/** The messages put in the page as a chat opens, and added each time the block above comes near. */
export const WINDOW_STEP = 60;
/** The height the block above counts for each message it stands for: about a plain-text
 * placeholder's (`.message.deferred`) and the list's gap. */
export const MESSAGE_ESTIMATE_PX = 160 + 18;

type Shown = { chat: string | undefined; first: number | undefined };

export type MessageWindow = {
  /** The first message in the page; those before it are the block above. */
  first: number;
  /** The height of the block standing for the messages before `first`. */
  blockHeight: number;
  /** Brings message `index` into the page, then calls `then` once it is there. */
  reveal: (index: number, then: () => void) => void;
};

/**
 * The window over the `count` messages of `chat` shown in `scroller`, whose content is `history`;
 * the block is the element of `history` carrying `data-earlier`.
 */
export function useMessageWindow(
  scroller: RefObject<HTMLElement | null>,
  history: RefObject<HTMLElement | null>,
  chat: string | undefined,
  count: number,
): MessageWindow {
  const [shown, setShown] = useState<Shown>({ chat, first: undefined });
  // Fixed for the chat once it has messages, so that messages arriving later only add to the page;
  // chosen again when the chat no longer reaches it (its messages were cut).
  let first = shown.chat === chat ? shown.first : undefined;
  if (first !== undefined && first >= count) first = undefined;
  if (first === undefined && count > 0) first = Math.max(0, count - WINDOW_STEP);
  const start = first ?? 0;
  if (shown.chat !== chat || shown.first !== first) {
    // Adopted during this drawing: React draws again at once with the state it keeps.
    setShown({ chat, first });
  }
  const afterReveal = useRef<(() => void) | null>(null);
  const observer = useRef<IntersectionObserver | null>(null);

  useEffect(() => {
    if (typeof IntersectionObserver === "undefined") return;
    const made = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        setShown((state) =>
          state.chat === chat && state.first !== undefined && state.first > 0
            ? { chat, first: Math.max(0, state.first - WINDOW_STEP) }
            : state,
        );
      },
      { root: scroller.current, rootMargin: DRAW_AHEAD },
    );
    observer.current = made;
    const block = history.current?.querySelector("[data-earlier]");
    if (block) made.observe(block);
    return () => {
      made.disconnect();
      observer.current = null;
    };
  }, [chat, scroller, history]);

  useLayoutEffect(() => {
    const then = afterReveal.current;
    afterReveal.current = null;
    then?.();
    // Watched afresh after each step: a block still near gives way again.
    const made = observer.current;
    const block = history.current?.querySelector("[data-earlier]");
    if (made && block) {
      made.unobserve(block);
      made.observe(block);
    }
  }, [chat, start]);

  const reveal = (index: number, then: () => void) => {
    if (index >= start) {
      then();
      return;
    }
    afterReveal.current = then;
    setShown({ chat, first: Math.max(0, index) });
  };

  if (typeof IntersectionObserver === "undefined") return { first: 0, blockHeight: 0, reveal: (_index, then) => then() };
  return { first: start, blockHeight: start * MESSAGE_ESTIMATE_PX, reveal };
}
