import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { dateText, dateTimeText, numberText } from "./formats";
import { codeLabel, setCatalogueLanguage, type Locale } from "./i18n";
import { loadTexts } from "./texts";

beforeAll(() => loadTexts());
afterEach(() => setCatalogueLanguage("es"));

// Local times, so the table holds in any time zone; the machine's own locale never shows.
const morning = new Date(2026, 11, 21, 9, 0).getTime();
const evening = new Date(2026, 6, 5, 17, 30).getTime();

describe("dates and times in the interface language", () => {
  it.each([
    ["es", morning, "21 dic 2026, 9:00", "21 dic 2026"],
    ["es", evening, "5 jul 2026, 17:30", "5 jul 2026"],
    ["en", morning, "Dec 21, 2026, 9:00 AM", "Dec 21, 2026"],
    ["en", evening, "Jul 5, 2026, 5:30 PM", "Jul 5, 2026"],
    ["pt-BR", morning, "21 de dez. de 2026, 09:00", "21 de dez. de 2026"],
    ["pt-BR", evening, "5 de jul. de 2026, 17:30", "5 de jul. de 2026"],
  ] as const)("in %s writes %d as %j and its day as %j", (locale, ms, moment, day) => {
    setCatalogueLanguage(locale);
    expect(dateTimeText(ms)).toBe(moment);
    expect(dateText(ms)).toBe(day);
  });

  it.each([
    ["es", "1.234.567"],
    ["en", "1,234,567"],
    ["pt-BR", "1.234.567"],
  ] as const)("groups numbers in %s as %s", (locale, text) => {
    setCatalogueLanguage(locale);
    expect(numberText(1234567)).toBe(text);
  });
});

describe("a status code shown by its label", () => {
  it.each([
    ["es", "READY", "Lista"],
    ["es", "COMPLETED", "Completada"],
    ["es", "WAITING_APPROVAL", "Esperando aprobación"],
    ["es", "INTERRUPTED_NO_AUTO_RETRY", "Interrumpida; revísala antes de reintentar"],
    ["en", "READY", "Ready"],
    ["en", "PAUSED", "Paused"],
    ["pt-BR", "RUNNING", "Executando"],
    ["pt-BR", "FAILED", "Falhou"],
    ["en", "SOMETHING_NEW", "SOMETHING_NEW"],
  ] as [Locale, string, string][])("in %s shows %s as %j", (locale, code, label) => {
    setCatalogueLanguage(locale);
    expect(codeLabel(code)).toBe(label);
  });
});
