// The chat list's search: the box's text, the answer shown for it (the chats whose names hold the
// words and the messages that hold them, across every chat) and the further pages of messages
// "Mostrar más" asks for. An answer for the text typed last replaces the one shown only as it comes:
// until then the list keeps showing the previous one.
import { create } from "zustand";
import { failureText } from "../failure";
import { useChatStore } from "../stores/chat";
import { foundPlace, hasWords, searchCalls, type FoundMessage, type SearchAnswer, type SearchArgs } from "../searchCalls";

/** The messages asked for at a time. */
export const SEARCH_PAGE = 50;

export type ShownSearch = {
  query: string;
  /** The chats whose names hold every word. */
  chats: ReadonlySet<string>;
  /** The messages found, newest chat first, in each chat newest message first. */
  messages: FoundMessage[];
  /** Whether more messages than these hold the words. */
  more: boolean;
};

export function shownSearch(query: string, answer: SearchAnswer): ShownSearch {
  return { query, chats: new Set(answer.chats), messages: answer.messages, more: answer.more };
}

/** The search with a further page added; a message the store moved into that page again is kept once. */
export function withPage(shown: ShownSearch, page: SearchAnswer): ShownSearch {
  const known = new Set(shown.messages.map(foundPlace));
  return { ...shown, messages: [...shown.messages, ...page.messages.filter((found) => !known.has(foundPlace(found)))], more: page.more };
}

/** The found messages in runs of one chat each, in the order given. */
export function byChat(messages: FoundMessage[]): FoundMessage[][] {
  const runs: FoundMessage[][] = [];
  for (const found of messages) {
    const last = runs[runs.length - 1];
    if (last && last[0].chat === found.chat) last.push(found);
    else runs.push([found]);
  }
  return runs;
}

type ChatSearchState = {
  /** The box's text. */
  text: string;
  /** The answer shown; none while the list shows every chat. */
  shown?: ShownSearch;
  /** A further page asked for and not answered yet. */
  fetching: boolean;
  /** The box's text changed: asked after a short moment, or the search ends when it holds no words. */
  type: (text: string) => void;
  /** Asks for the next page of messages of the search shown. */
  showMore: () => void;
  /** Asks again for what is shown (the store changed), as many messages as are shown. */
  refresh: () => void;
  /** Ends the search: the list shows every chat again. */
  clear: () => void;
};

const showFailure = (error: unknown) => useChatStore.setState({ error: failureText(error) });

export const useChatSearch = create<ChatSearchState>()((set, get) => {
  const pages = searchCalls(
    (page, args) => {
      const shown = get().shown;
      // A page of the search shown, asked from where it ended: anything else was asked for a search since replaced.
      if (!shown || shown.query !== args.query || shown.messages.length !== args.offset) return;
      set({ shown: withPage(shown, page), fetching: false });
    },
    (error) => {
      set({ fetching: false });
      showFailure(error);
    },
  );
  const queries = searchCalls(
    (answer, args) => {
      pages.drop();
      set({ shown: shownSearch(args.query, answer), fetching: false });
    },
    showFailure,
  );
  const ask = (text: string, limit?: number) => {
    const args: SearchArgs = limit === undefined ? { query: text } : { query: text, limit };
    queries.ask(args);
  };
  return {
    text: "",
    shown: undefined,
    fetching: false,
    type: (text) => {
      // A page still to come belongs to the text typed before.
      pages.drop();
      set({ text, fetching: false });
      if (hasWords(text)) {
        ask(text);
        return;
      }
      queries.drop();
      set({ shown: undefined });
    },
    showMore: () => {
      const shown = get().shown;
      if (!shown?.more || get().fetching) return;
      set({ fetching: true });
      pages.ask({ query: shown.query, offset: shown.messages.length, limit: SEARCH_PAGE }, true);
    },
    refresh: () => {
      const { text, shown } = get();
      if (!hasWords(text)) return;
      const held = shown?.query === text ? shown.messages.length : 0;
      ask(text, held > SEARCH_PAGE ? held : undefined);
    },
    clear: () => get().type(""),
  };
});
