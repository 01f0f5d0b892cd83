// The found message of the shown chat brought into view and its words marked. The request waits
// while its chat is not the one shown (the chat list's result selects it first); once shown, the
// list jumps to the message, however far back, then to its first marked word, and the marks are
// painted again whenever the list's content changes (a placeholder drawn in full replaces the message's element). They end when the
// person scrolls the list (wheel, touch, keys, a press in it), types in the message box or another
// chat is shown; the find bar's last until it closes.
import { useEffect, type MutableRefObject, type RefObject } from "react";
import type { ChatMessage } from "../stores/chat";
import type { MessageJump } from "./MessageList";
import { clearFound, drawnIndex, foundShown, markRanges, paintFound, showFirstMark, takeFoundJump, unpaintFound, useFoundMarks } from "./foundMarks";

/** The person's own moves in the list, as the jump to a message counts them. */
const SCROLLED_BY_PERSON = ["wheel", "touchmove", "pointerdown", "keydown"] as const;

/** Within `list`, showing `messages` of `chat`, with `jump` the list's jump to a message. */
export function useMarkedMessage(
  list: RefObject<HTMLElement | null>,
  chat: string | undefined,
  messages: ChatMessage[],
  jump: MutableRefObject<MessageJump | null>,
): void {
  const mark = useFoundMarks((state) => state.mark);

  useEffect(() => {
    const node = list.current;
    if (!mark || !node) return;
    if (mark.chat !== chat) {
      // Another chat shown after the marked one; a request for a chat not shown yet waits for it.
      if (foundShown(mark)) clearFound();
      return;
    }
    // Gone from the chat since it was found.
    if (mark.index >= messages.length) {
      clearFound();
      return;
    }
    const drawn = drawnIndex(messages, mark.index);
    const message = () => node.querySelector(`#message-${drawn}`);
    if (takeFoundJump(mark)) {
      // Once the message's top is at the list's top, the first word marked is brought into view.
      jump.current?.(drawn, () => showFirstMark(node, markRanges(message(), mark.marks), node.parentElement?.querySelector(".find-bar") ?? null));
      if (mark.focus) node.focus({ preventScroll: true });
    }
    const paint = () => paintFound(markRanges(message(), mark.marks));
    paint();
    const changes = typeof MutationObserver === "undefined" ? undefined : new MutationObserver(paint);
    changes?.observe(node, { childList: true, subtree: true, characterData: true });
    const end = () => clearFound();
    const typed = (event: Event) => {
      if (event.target instanceof Element && event.target.closest(".composer")) end();
    };
    if (!mark.lasting) {
      for (const type of SCROLLED_BY_PERSON) node.addEventListener(type, end, { passive: true });
      document.addEventListener("input", typed, true);
    }
    return () => {
      changes?.disconnect();
      for (const type of SCROLLED_BY_PERSON) node.removeEventListener(type, end);
      document.removeEventListener("input", typed, true);
      unpaintFound();
    };
  }, [mark, chat, messages, list, jump]);
}
