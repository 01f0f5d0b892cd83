// The find bar's rules: the matches of a chat (each message holding every word is one), in the
// chat's order from top to bottom, the step from one to the next, and the count it shows.
import { translateText as t } from "../i18n";
import { numberText } from "../formats";
import type { FoundMessage } from "../searchCalls";

/** Enough for every message of the longest chat: a find counts them all. */
export const FIND_LIMIT = 10000;

/** The matches as the chat lists them, from its first message down. */
export function inChatOrder(messages: FoundMessage[]): FoundMessage[] {
  return [...messages].sort((a, b) => a.index - b.index);
}

/** The match after (`step` 1) or before (-1) the one at `current` among `count`, going round at the ends. */
export function steppedMatch(current: number, step: 1 | -1, count: number): number {
  return (current + step + count) % count;
}

/** "3 de 17", "Sin resultados", or nothing before the first answer. */
export function findCount(found: { matches: unknown[]; current: number } | null): string {
  if (!found) return "";
  if (found.matches.length === 0) return t("Sin resultados");
  return t("{n} de {total}").replace("{n}", numberText(found.current + 1)).replace("{total}", numberText(found.matches.length));
}
