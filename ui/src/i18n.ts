// The translation catalogue: a text-keyed table for texts written in Spanish (the interface's own
// and those the back-end sends) and namespaced key tables. Spanish is the source language.
export type Locale = "es" | "en" | "pt-BR";
export const LOCALES: readonly Locale[] = ["es", "en", "pt-BR"];

type Rendering = { en?: string; "pt-BR"?: string };
type Namespace = Record<string, string>;

const textTable = new Map<string, Rendering>();
const spanishCodeLabels = new Map<string, string>();
const namespaces: Record<Locale, Record<string, Namespace>> = { es: {}, en: {}, "pt-BR": {} };
let current: Locale = "es";

export function isLocale(value: unknown): value is Locale {
  return value === "es" || value === "en" || value === "pt-BR";
}

export function currentLocale(): Locale {
  return current;
}

export function setCatalogueLanguage(code: Locale): void {
  current = code;
}

/** Merges groups of rows in order; a repeated key keeps its last rendering. */
export function addTextTranslations(...groups: Record<string, Rendering>[]): void {
  for (const group of groups) for (const [key, rendering] of Object.entries(group)) textTable.set(key, rendering);
}

/** Adds a namespace in each language, merging deeply with what is there; later keys win. */
export function addNamespace(name: string, byLocale: Partial<Record<Locale, Namespace>>): void {
  for (const locale of LOCALES) {
    const given = byLocale[locale];
    if (!given) continue;
    namespaces[locale][name] = { ...(namespaces[locale][name] ?? {}), ...given };
  }
}

/** Marks a Spanish text kept in a table or a record as a key that is looked up where it is shown. */
export function textKey(text: string): string {
  return text;
}

export function translateText(text: string): string {
  if (current === "es") return text;
  const rendering = textTable.get(text)?.[current];
  return rendering ? rendering : text;
}

/** The catalogue's own rendering of a text in a language other than Spanish, when it has one. */
export function textRendering(text: string, locale: Exclude<Locale, "es">): string | undefined {
  return textTable.get(text)?.[locale] || undefined;
}

/** A namespace's own text for a key in a language, when it has one. */
export function namespaceText(name: string, key: string, locale: Locale): string | undefined {
  return namespaces[locale][name]?.[key] || undefined;
}

// Phrase rows: a Spanish sentence with {slots} around values, matched whole. A slot's shape comes
// from its name; "sentence" must itself be a text row; any other slot's value is rendered through
// the text rows or the filler rows when it is one of the back-end's words, else kept as it is.
export type PhraseRow = { es: string; en: string; "pt-BR": string };
type Phrase = { pattern: RegExp; slots: string[]; row: PhraseRow };
const phrases: Phrase[] = [];
const fillers: Phrase[] = [];

const COUNT = "\\d+";
const MEASURE = "-?\\d+(?:\\.\\d+)?|—";
const SLOT_SHAPES: Record<string, string> = {
  n: COUNT,
  m: COUNT,
  k: COUNT,
  piece: "(?: · .+)?",
  size: "(?: \\(\\d+ bytes\\))?",
  digest: "(?: · SHA-256 \\S+…)?",
  bytes: "(?:: \\d+ bytes analizados)?",
  words: "(?:, \\d+ palabras)?",
  list: "(?: \\(.*\\))?",
  // a file name or an address standing alone after a short verb, so that prose is not taken for it
  file: "\\S+",
  address: "\\S+",
  lines: "\\d+ líneas?",
  entries: "\\d+ entradas?",
  tally: "\\d+ pruebas?",
  packages: "\\d+ paquetes?",
};
const slotShape = (name: string, shortest: number) =>
  SLOT_SHAPES[name] ?? (/^x\d$/.test(name) ? MEASURE : name === "sentence" ? `.{${shortest},}?` : ".*?");

/** `shortest` is the least length of the slot "sentence": a sentence can hold ": " itself. */
function compile(row: PhraseRow, shortest = 0): Phrase {
  const slots: string[] = [];
  const source = row.es
    .split(/(\{\w+\})/)
    .map((part) => {
      const slot = /^\{(\w+)\}$/.exec(part);
      if (!slot) return part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
      slots.push(slot[1]);
      return `(${slotShape(slot[1], shortest)})`;
    })
    .join("");
  return { pattern: new RegExp(`^${source}$`, "s"), slots, row };
}

/** Adds the sentences built around values, tried in order, and the words that fill their slots. */
export function addPhrases(rows: PhraseRow[], words: PhraseRow[]): void {
  phrases.push(...rows.map(compile));
  fillers.push(...words.map(compile));
}

function matchPhrase(list: Phrase[], text: string, locale: Exclude<Locale, "es">): string | undefined {
  for (const phrase of list) {
    let { pattern, slots, row } = phrase;
    for (let found = pattern.exec(text); found; found = pattern.exec(text)) {
      const values = new Map<string, string>();
      let unknown: string | undefined;
      slots.forEach((name, index) => {
        const value = found?.[index + 1] ?? "";
        const own = value === "" ? "" : (textRendering(value, locale) ?? matchPhrase(fillers, value, locale));
        if (name === "sentence" && own === undefined) unknown = value;
        values.set(name, own ?? value);
      });
      if (unknown === undefined) return row[locale].replace(/\{(\w+)\}/g, (_, name: string) => values.get(name) ?? "");
      // the sentence may go on past the first ": "
      ({ pattern, slots, row } = compile(row, unknown.length + 1));
    }
  }
  return undefined;
}

/** Every phrase row and filler row, as given. */
export function phraseRows(): readonly PhraseRow[] {
  return [...phrases, ...fillers].map((phrase) => phrase.row);
}

/** A sentence the back-end writes, in a language other than Spanish, when a row or a phrase renders it. */
export function phraseRendering(text: string, locale: Exclude<Locale, "es">): string | undefined {
  return textRendering(text, locale) ?? matchPhrase(phrases, text, locale) ?? matchPhrase(fillers, text, locale);
}

/**
 * A sentence of the work log in the current language: a text row, else a phrase row that renders the
 * words around its values; a sentence neither knows shows as written.
 */
export function translatePhrase(text: string): string {
  if (current === "es") return text;
  return textRendering(text, current) ?? matchPhrase(phrases, text, current) ?? text;
}

/** The lookup of one namespace: the key's text in the current language, else Spanish, else the key. */
export function namespaceLookup(name: string): (key: string) => string {
  return (key) => namespaces[current][name]?.[key] || namespaces.es[name]?.[key] || key;
}

/** Adds the Spanish labels of codes (statuses) that the catalogue renders only in English and Portuguese. */
export function addSpanishCodeLabels(labels: Record<string, string>): void {
  for (const [code, label] of Object.entries(labels)) spanishCodeLabels.set(code, label);
}

/**
 * A code such as a status as a person reads it: its label in the current language. In Spanish the
 * text-keyed lookup gives the code itself, so Spanish takes its own label; a code without a label
 * stays as it is.
 */
export function codeLabel(code: string): string {
  return current === "es" ? (spanishCodeLabels.get(code) ?? code) : translateText(code);
}
