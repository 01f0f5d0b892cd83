// The names of the strip's tabs as drawn: a name that starts as another tab's does is split where
// it stops being the same (at the start of that word), so that a narrow tab gives up the shared
// start, not what tells it from the other ("Relatório…2024.md" beside "Relatório…2023.md").

/** A tab's name in two parts: `head` gives way first as the tab narrows; `tail` tells it apart. */
export type TabName = { head: string; tail: string };

/** What ends a word: a space, a dash, a dot, a bracket, a slash or another punctuation mark. */
const WORD_END = /[\s\p{P}\p{S}]/u;

/** How many characters (code points) `a` and `b` have in common at their start. */
function sharedStart(a: readonly string[], b: readonly string[]): number {
  let count = 0;
  while (count < a.length && count < b.length && a[count] === b[count]) count += 1;
  return count;
}

/** Where the word that holds character `at` starts, or `at` itself when a word begins there. */
function wordStart(characters: readonly string[], at: number): number {
  if (at >= characters.length || WORD_END.test(characters[at])) return at;
  let start = at;
  while (start > 0 && !WORD_END.test(characters[start - 1])) start -= 1;
  return start;
}

/**
 * Each name split at the word where it stops sharing its start with the other names of the strip
 * (the longest shared start counts); a name that shares no whole word with another, or whose only
 * match is a name the same as its own, stays one part.
 */
export function tabNames(names: readonly string[]): TabName[] {
  const characters = names.map((name) => Array.from(name));
  return characters.map((own, index) => {
    let shared = 0;
    characters.forEach((other, otherIndex) => {
      if (otherIndex !== index && names[otherIndex] !== names[index]) shared = Math.max(shared, sharedStart(own, other));
    });
    const cut = shared > 0 ? wordStart(own, shared) : 0;
    return cut > 0 ? { head: own.slice(0, cut).join(""), tail: own.slice(cut).join("") } : { head: names[index], tail: "" };
  });
}
