// The catalogue's phrase rows: sentences the back-end builds around values (a file name, a count),
// rendered whole in the interface's language with the values kept.
import { currentLocale, textRendering, type Locale } from "./i18n";

// A phrase row is a Spanish sentence with {slots} around values, matched whole. A slot's shape comes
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
  what: "(?: · .+)?",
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

/**
 * A sentence of the work log in the current language: a text row, else a phrase row that renders the
 * words around its values; a sentence neither knows shows as written.
 */
export function translatePhrase(text: string): string {
  const locale = currentLocale();
  if (locale === "es") return text;
  return textRendering(text, locale) ?? matchPhrase(phrases, text, locale) ?? text;
}
