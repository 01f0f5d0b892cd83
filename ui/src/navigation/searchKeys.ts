// The keys of the chat list's search. Ctrl+K, from anywhere in the window, puts the focus in the
// search box with its text selected; with no search shown, Down from the box goes to the chat list's
// rows. While a search is shown, its results (the chats found by name, then the messages) are one
// stop of Tab: Down from the box goes to the first, Up, Down, Home and End move among them, Up from
// the first goes back to the box, Enter opens the one focused (Enter in the box, the first).
// Escape, in the box or the results, ends the search and gives the focus back to where it was
// before the box took it (a chat row the search left out, once the list shows it again).
import { useEffect, useRef, useState, type FocusEvent, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { canTakeFocus, focusComposer } from "../focusReturn";
import { modalLayerOpen } from "../modalLayer";
import { isShortcut } from "../shortcutKeys";
import { foundPlace, type FoundMessage } from "../searchCalls";
import { chatOfKey, focusRow, shownRowKeys } from "./rowList";
import { focusRowsBack } from "./rowFocus";
import { toggleSidebarCollapsed } from "./sidebarCollapse";
import type { ChatSections } from "./sidebarRules";

/** A result's key: a chat row of a section, or a found message. */
export const chatResultKey = (section: string, id: string) => `chat:${section}:${id}`;
export const foundResultKey = (found: Pick<FoundMessage, "chat" | "index" | "versions">) => `found:${foundPlace(found)}`;

/** The results' keys in the page's order: the chats of each section, then the messages found. */
export function resultOrder(sections: ChatSections, messages: FoundMessage[]): string[] {
  return [
    ...sections.projects.flatMap((entry) => entry.chats.map((chat) => chatResultKey("projects", chat.conversation.id))),
    ...(["pinned", "recent", "archived"] as const).flatMap((section) => sections[section].map((chat) => chatResultKey(section, chat.conversation.id))),
    ...messages.map(foundResultKey),
  ];
}

/** Where a key moves the focus among `count` results from the one at `at`: a result, the box, or nowhere. */
export function resultStep(key: string, at: number, count: number): number | "box" | undefined {
  if (count === 0 || at < 0) return undefined;
  if (key === "ArrowDown") return Math.min(at + 1, count - 1);
  if (key === "ArrowUp") return at === 0 ? "box" : at - 1;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return undefined;
}

/**
 * The results' keys in the page's order, leaving out those of a folded section: every chat row,
 * drawn or not (rowList), then the messages found drawn in `container`.
 */
export function shownResults(container: ParentNode | null): string[] {
  if (!container) return [];
  const found = Array.from(container.querySelectorAll<HTMLElement>(".found-message[data-result]")).map((node) => node.dataset.result ?? "");
  return [...shownRowKeys(container), ...found];
}

/** Puts the focus on the result of `key` in `container`; a chat row a long list has not drawn is drawn first. */
function focusResult(key: string | undefined, container: ParentNode | null): void {
  if (key === undefined || !container) return;
  const node = Array.from(container.querySelectorAll<HTMLElement>("[data-result]")).find((one) => one.dataset.result === key);
  if (node) node.focus();
  else if (key.startsWith("chat:")) focusRow(key);
}

const resultOf = (target: EventTarget | null) => (target instanceof HTMLElement && target.dataset.result ? target : null);

/**
 * The keys of the box and of the results' container; `keys` are the results in the page's order,
 * `searching` whether a search is shown, `end` ends it.
 */
export function useSearchKeys(keys: string[], searching: boolean, end: () => void) {
  const box = useRef<HTMLInputElement>(null);
  const results = useRef<HTMLDivElement>(null);
  // Where the focus was before the box took it: given back as the search ends.
  const opener = useRef<Element | null>(null);
  const [active, setActive] = useState<string | undefined>(undefined);
  const current = active !== undefined && keys.includes(active) ? active : keys[0];

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const field = box.current;
      if (!field || !isShortcut(event, "search") || modalLayerOpen()) return;
      event.preventDefault();
      if (document.documentElement.classList.contains("sidebar-collapsed")) toggleSidebarCollapsed();
      field.focus();
      field.select();
    };
    // Before the focused control's own keys: the message box's, a menu's.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const finish = () => {
    const from = opener.current;
    // Off a result first: it goes with the search.
    box.current?.focus();
    const row = from instanceof HTMLElement && from.matches(".conversation-select[data-result]") ? from.dataset.result : undefined;
    if (canTakeFocus(from)) from.focus();
    else if (row !== undefined) {
      // Off the box, for the list to give the row the focus as it draws it again.
      box.current?.blur();
      const otherwise = () => {
        focusComposer();
        return true;
      };
      focusRowsBack([chatOfKey(row)], Promise.resolve(), null, otherwise);
    } else focusComposer();
    end();
  };

  const onBoxKey = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      finish();
      return;
    }
    // With no search shown, Down goes to the list's own stop: the row of Tab.
    if (!searching && event.key === "ArrowDown" && !event.altKey) {
      const row = results.current?.querySelector<HTMLElement>('.conversation-select[tabindex="0"]');
      if (!row) return;
      event.preventDefault();
      row.focus();
      return;
    }
    if (!searching || (event.key !== "ArrowDown" && event.key !== "Enter")) return;
    const first = shownResults(results.current)[0];
    if (first === undefined) return;
    event.preventDefault();
    const drawn = Array.from(results.current?.querySelectorAll<HTMLElement>("[data-result]") ?? []).find((node) => node.dataset.result === first);
    if (event.key === "Enter" && drawn) drawn.click();
    else focusResult(first, results.current);
  };

  const onBoxFocus = (event: FocusEvent<HTMLInputElement>) => {
    const from = event.relatedTarget;
    // Back from its own results, the box keeps where the search began; with no search shown, a
    // row (or any control of the list) is where the focus was, given back as Escape ends it.
    if (searching && from instanceof Node && results.current?.contains(from)) return;
    opener.current = from instanceof Element ? from : null;
  };

  const onResultKey = (event: ReactKeyboardEvent<HTMLElement>) => {
    const result = resultOf(event.target);
    if (!searching || !result) return;
    if (event.key === "Escape") {
      event.preventDefault();
      finish();
      return;
    }
    const shown = shownResults(results.current);
    const step = resultStep(event.key, shown.indexOf(result.dataset.result ?? ""), shown.length);
    if (step === undefined) return;
    event.preventDefault();
    if (step === "box") box.current?.focus();
    else focusResult(shown[step], results.current);
  };

  const onResultFocus = (event: FocusEvent<HTMLElement>) => {
    const key = resultOf(event.target)?.dataset.result;
    if (key) setActive(key);
  };

  return {
    box,
    results,
    boxProps: { onKeyDown: onBoxKey, onFocus: onBoxFocus },
    resultsProps: { onKeyDown: onResultKey, onFocus: onResultFocus },
    /** A result's place in the order of Tab: the current one alone while searching. */
    tabIndexOf: (key: string) => (searching ? (key === current ? 0 : -1) : undefined),
    /** The result that is the stop of Tab while searching. */
    current: searching ? current : undefined,
  };
}
