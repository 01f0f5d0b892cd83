// Dates, times and numbers written as the interface language writes them ("es", "en", "pt-BR"),
// never in the format of the machine's own locale.
import { currentLocale, type Locale } from "./i18n";

/** A moment as a day and a time of day, in local time: "21 dic 2026, 9:00". */
export function dateTimeText(ms: number, locale: Locale = currentLocale()): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(ms);
}

/** A moment as its day, in local time: "21 dic 2026". */
export function dateText(ms: number, locale: Locale = currentLocale()): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium" }).format(ms);
}

/** A number with the grouping of the interface language: 12.345 in Portuguese, 12,345 in English. */
export function numberText(value: number, options: Intl.NumberFormatOptions = {}, locale: Locale = currentLocale()): string {
  return value.toLocaleString(locale, options);
}
