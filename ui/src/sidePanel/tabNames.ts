// What a tab of the strip shows of its name: the whole name, except that tabs whose names begin
// alike ("Relatório de vendas 2023", "Relatório de vendas 2024") show from the word where they part
// ("…2023", "…2024"), so that a narrow tab still tells itself from the others. The whole name stays
// in the tab's title and its accessible name.

/** Characters after which a new word begins. */
const WORD_END = /[\s_\-–—·.,;:/\\()[\]]/;

/** How many characters two names share at their start. */
function sharedStart(a: string, b: string): number {
  let length = 0;
  while (length < a.length && length < b.length && a[length] === b[length]) length += 1;
  return length;
}

/** The least shared start worth leaving out: shorter ones still show in a narrow tab. */
const LEAST_SHARED = 6;

/** The shown part of each name of `names`, in order. */
export function distinctTabNames(names: readonly string[]): string[] {
  return names.map((name, index) => {
    let shared = 0;
    names.forEach((other, at) => {
      if (at !== index && other !== name) shared = Math.max(shared, sharedStart(name, other));
    });
    // A name that is the start of another stays whole.
    if (shared >= name.length) return name;
    // The start of the word where the names part: past the separators there, else back to the word's start.
    let cut = shared;
    if (WORD_END.test(name[cut])) while (cut < name.length && WORD_END.test(name[cut])) cut += 1;
    else while (cut > 0 && !WORD_END.test(name[cut - 1])) cut -= 1;
    return cut >= LEAST_SHARED && cut < name.length ? `…${name.slice(cut)}` : name;
  });
}
