// The words a search found in one message, marked where the message is drawn. A found message
// asked to be shown (a result of the chat list's search, a step of the find bar) is one request:
// its chat, its index, the stretches of its text that matched as written, and how the chat view is
// to bring it into view. The marks are painted with the engine's custom highlights (the rule
// `::highlight(kavro-found)`), so the message's own nodes are never touched.
import { create } from "zustand";
import type { ChatMessage } from "../stores/chat";
import { mergeAssistantMessages } from "./mergeMessages";

/** The highlight the marks are painted with. */
export const FOUND_HIGHLIGHT = "kavro-found";

export type FoundMark = {
  chat: string;
  /** The message's index in its chat. */
  index: number;
  /** The stretches of its text that matched, as written. */
  marks: string[];
  /** Each request its own number: the same message asked again is brought into view again. */
  serial: number;
  /** The list takes the focus as the message is brought into view. */
  focus: boolean;
  /** Kept while the person scrolls or types (the find bar's); else those end the marks. */
  lasting: boolean;
};

export const useFoundMarks = create<{ mark?: FoundMark }>()(() => ({}));

let serials = 0;
/** The serial of the request last brought into view. */
let shownSerial = 0;

/** Asks the chat view to bring message `index` of `chat` into view with `marks` marked; answers the request. */
export function showFound(chat: string, index: number, marks: string[], options: { focus?: boolean; lasting?: boolean } = {}): FoundMark {
  serials += 1;
  const mark = { chat, index, marks, serial: serials, focus: options.focus ?? false, lasting: options.lasting ?? false };
  useFoundMarks.setState({ mark });
  return mark;
}

/** Ends the marks; with `chat`, only lasting marks of that chat (the find bar's own). */
export function clearFound(chat?: string): void {
  const mark = useFoundMarks.getState().mark;
  if (!mark || (chat !== undefined && (mark.chat !== chat || !mark.lasting))) return;
  useFoundMarks.setState({ mark: undefined });
}

/** Whether `mark` is still to be brought into view; it counts as brought from now on. */
export function takeFoundJump(mark: FoundMark): boolean {
  if (shownSerial === mark.serial) return false;
  shownSerial = mark.serial;
  return true;
}

/** Whether `mark` was brought into view already. */
export const foundShown = (mark: FoundMark) => shownSerial === mark.serial;

/**
 * The index the list draws message `index` under: consecutive answers are drawn as one article
 * named for the later one, so the first drawn index from `index` on.
 */
export function drawnIndex(messages: ChatMessage[], index: number): number {
  return mergeAssistantMessages(messages).find((entry) => entry.index >= index)?.index ?? index;
}

/** Text that is none of the message's own words: its label ("Tú", "KAVRO") and its controls. */
const NOT_MESSAGE_TEXT = ".message-label, button, .message-actions";

/** The places in `root`'s text where each of `marks` stands, as written. */
export function markRanges(root: Element | null, marks: string[]): Range[] {
  if (!root) return [];
  const wanted = marks.filter((mark) => mark.length > 0);
  const ranges: Range[] = [];
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue ?? "";
    if (!text || node.parentElement?.closest(NOT_MESSAGE_TEXT)) continue;
    for (const mark of wanted) {
      for (let at = text.indexOf(mark); at >= 0; at = text.indexOf(mark, at + mark.length)) {
        const range = root.ownerDocument.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + mark.length);
        ranges.push(range);
      }
    }
  }
  return ranges;
}

/**
 * Moves `list` so that the first drawn of `ranges` shows below what covers the list's top (`cover`, the
 * find bar), a third of the way down what is left; nothing when it shows there already. A word deep
 * inside a long message is below the view once the message's top is at the list's top.
 */
export function showFirstMark(list: HTMLElement, ranges: Range[], cover: Element | null): void {
  // Documents without layout (the tests') measure no ranges.
  if (ranges.length === 0 || typeof ranges[0].getBoundingClientRect !== "function") return;
  // The first drawn: a message set aside keeps its words in a stand-in that is not drawn.
  const word = ranges.map((range) => range.getBoundingClientRect()).find((box) => box.width > 0 && box.height > 0);
  if (!word) return;
  const view = list.getBoundingClientRect();
  const top = cover ? Math.max(view.top, cover.getBoundingClientRect().bottom) : view.top;
  if (word.top >= top && word.bottom <= view.bottom) return;
  list.scrollTop += word.top - (top + (view.bottom - top) / 3);
}

/** The engine's highlights, where it has them (not in tests' documents). */
function registry(): HighlightRegistry | undefined {
  return typeof CSS !== "undefined" && "highlights" in CSS && typeof Highlight === "function" ? CSS.highlights : undefined;
}

/** Paints `ranges` as the found words, in place of what was painted. */
export function paintFound(ranges: Range[]): void {
  const highlights = registry();
  if (!highlights) return;
  if (ranges.length === 0) highlights.delete(FOUND_HIGHLIGHT);
  else highlights.set(FOUND_HIGHLIGHT, new Highlight(...ranges));
}

export function unpaintFound(): void {
  registry()?.delete(FOUND_HIGHLIGHT);
}
