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
