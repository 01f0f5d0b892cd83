// The page's searches of the stored chats: the chat list's and the find bar of a chat. The back-end
// does all matching; the page asks it with one call per search, a short moment after the person
// stops typing, and uses only the answer to the latest call it made.
import { invokeCommand, type CommandArgs, type CommandResult } from "./bridge";

export type SearchArgs = CommandArgs<"vertex_search">;
export type SearchAnswer = CommandResult<"vertex_search">;
export type FoundMessage = SearchAnswer["messages"][number];

/**
 * Where a found message is, as one text: its chat, its index, and the versions chosen to show it
 * (a message of a version set aside shares its index with the shown path's message there).
 */
export function foundPlace(found: Pick<FoundMessage, "chat" | "index" | "versions">): string {
  const versions = (found.versions ?? []).map((choice) => `${choice.at}.${choice.version}`);
  return [found.chat, String(found.index), ...versions].join(":");
}

/** How long the page waits after a key before it asks. */
export const SEARCH_DELAY_MS = 120;

/** Whether a search's text holds a word at all: only spaces and punctuation is no search. */
export function hasWords(text: string): boolean {
  return /[\p{L}\p{N}]/u.test(text);
}

export type SearchCalls = {
  /** Asks for `args` after the delay (or at once with `now`); a call asked earlier is dropped. */
  ask: (args: SearchArgs, now?: boolean) => void;
  /** Drops the call waiting and the answers still to come. */
  drop: () => void;
};

/**
 * Searches whose answers go to `take`, and failures to `fail`, for the latest call asked only:
 * an answer to an earlier one arriving late is dropped.
 */
export function searchCalls(
  take: (answer: SearchAnswer, args: SearchArgs) => void,
  fail: (error: unknown) => void,
  delay = SEARCH_DELAY_MS,
): SearchCalls {
  let latest = 0;
  let waiting: ReturnType<typeof setTimeout> | undefined;
  const send = (args: SearchArgs) => {
    const ticket = ++latest;
    invokeCommand("vertex_search", args).then(
      (answer) => ticket === latest && take(answer, args),
      (error) => ticket === latest && fail(error),
    );
  };
  const drop = () => {
    if (waiting !== undefined) clearTimeout(waiting);
    waiting = undefined;
    latest += 1;
  };
  return {
    ask: (args, now = false) => {
      drop();
      if (now) send(args);
      else
        waiting = setTimeout(() => {
          waiting = undefined;
          send(args);
        }, delay);
    },
    drop,
  };
}
