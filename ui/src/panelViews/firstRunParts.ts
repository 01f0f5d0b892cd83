// The first-run field of a scheduled task as choices named in the interface language: day, month
// and year in the order that language writes them, then the hour and the minute. The choices make
// the field's value ("YYYY-MM-DDTHH:MM", local time) once all five are made; until then it has none.
import type { Locale } from "../i18n";

export type FirstRunPart = "day" | "month" | "year" | "hour" | "minute";
export type FirstRunParts = Partial<Record<FirstRunPart, number>>;
export type Choice = { value: number; label: string };

/** The day, the month and the year in the order the language writes a date. */
export function dateOrder(locale: Locale): FirstRunPart[] {
  return new Intl.DateTimeFormat(locale)
    .formatToParts(new Date(2026, 11, 21))
    .map((part) => part.type)
    .filter((type): type is "day" | "month" | "year" => type === "day" || type === "month" || type === "year");
}

/** The days of the chosen month (31 until the month and the year are chosen). */
export function dayChoices(parts: FirstRunParts): Choice[] {
  const last = parts.month !== undefined && parts.year !== undefined ? new Date(parts.year, parts.month, 0).getDate() : 31;
  return Array.from({ length: last }, (_, index) => ({ value: index + 1, label: String(index + 1) }));
}

export function monthChoices(locale: Locale): Choice[] {
  const name = new Intl.DateTimeFormat(locale, { month: "long" });
  return Array.from({ length: 12 }, (_, index) => ({ value: index + 1, label: name.format(new Date(2026, index, 1)) }));
}

/** This year and the next: a task runs at most a year from now. */
export function yearChoices(now: Date): Choice[] {
  return [now.getFullYear(), now.getFullYear() + 1].map((year) => ({ value: year, label: String(year) }));
}

/** The hours as the language names them: "9" and "0", "9 AM" and "12 AM", "09" and "00". */
export function hourChoices(locale: Locale): Choice[] {
  const name = new Intl.DateTimeFormat(locale, { hour: "numeric" });
  return Array.from({ length: 24 }, (_, hour) => ({ value: hour, label: name.format(new Date(2026, 0, 1, hour)) }));
}

export function minuteChoices(): Choice[] {
  return Array.from({ length: 60 }, (_, minute) => ({ value: minute, label: String(minute).padStart(2, "0") }));
}

/** How long a run of typed digits stays open to the next digit, as a list's own type-ahead does. */
export const TYPED_DIGITS_MS = 1000;

/**
 * A digit typed on a closed number choice, after the digits still open (`typed`): the value the
 * digits name, the last two read as one number where the list holds it ("0", "9" → 9; "2", "1" →
 * 21), else the new digit alone; none when neither is listed. `typed` is what stays open after it.
 */
export function typedNumber(typed: string, digit: string, choices: Choice[]): { typed: string; value?: number } {
  const listed = (text: string) => choices.find((choice) => choice.value === Number(text))?.value;
  const joined = (typed + digit).slice(-2);
  const value = listed(joined);
  if (joined.length > 1 && value !== undefined) return { typed: joined, value };
  return { typed: digit, value: listed(digit) };
}

/** A choice changed: a day the new month or year lacks is dropped. */
export function withChoice(parts: FirstRunParts, part: FirstRunPart, value: number | undefined): FirstRunParts {
  const next = { ...parts, [part]: value };
  if (next.day !== undefined && next.day > dayChoices(next).length) delete next.day;
  return next;
}

/** The field's value once every part is chosen, else "". */
export function firstRunValue(parts: FirstRunParts): string {
  const { day, month, year, hour, minute } = parts;
  if (day === undefined || month === undefined || year === undefined || hour === undefined || minute === undefined) return "";
  const two = (n: number) => String(n).padStart(2, "0");
  return `${year}-${two(month)}-${two(day)}T${two(hour)}:${two(minute)}`;
}
