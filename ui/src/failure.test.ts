import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { backEndText } from "./backEndWords";
import { failureCode, failureText } from "./failure";
import { setCatalogueLanguage, type Locale } from "./i18n";
import { loadTexts } from "./texts";

// Each kind of failure: the code it is told apart by, the words kept, and what a person reads where
// they are shown, in each language.
describe("failureText", () => {
  beforeAll(() => loadTexts());
  afterEach(() => setCatalogueLanguage("es"));

  it.each<[string, unknown, string | undefined, string, Record<Locale, string>]>([
    [
      "a command this build has not",
      { code: "COMMAND_NOT_BUILT", text: "Comando no disponible todavía" },
      "COMMAND_NOT_BUILT",
      "Comando no disponible todavía",
      { es: "Comando no disponible todavía", en: "Comando no disponible todavía", "pt-BR": "Comando no disponible todavía" },
    ],
    [
      "a command's refusal in words",
      { code: "COMMAND_FAILED", text: "Dirección inválida" },
      "COMMAND_FAILED",
      "Dirección inválida",
      { es: "Dirección inválida", en: "Invalid address", "pt-BR": "Endereço inválido" },
    ],
    [
      "a command's refusal as one of the back-end's codes",
      { code: "COMMAND_FAILED", text: "ROOT_UNAVAILABLE" },
      "COMMAND_FAILED",
      "ROOT_UNAVAILABLE",
      {
        es: "La carpeta no está disponible: puede que se haya movido o eliminado.",
        en: "The folder is not available: it may have been moved or deleted.",
        "pt-BR": "A pasta não está disponível: ela pode ter sido movida ou excluída.",
      },
    ],
    [
      "arguments refused",
      { code: "ARGUMENTS_INVALID", text: "command intake_remove missing required key attachment" },
      "ARGUMENTS_INVALID",
      "command intake_remove missing required key attachment",
      {
        es: "command intake_remove missing required key attachment",
        en: "command intake_remove missing required key attachment",
        "pt-BR": "command intake_remove missing required key attachment",
      },
    ],
    [
      "a call the window refused",
      { code: "CALL_REFUSED", text: "Command agent_fly not allowed by ACL" },
      "CALL_REFUSED",
      "Command agent_fly not allowed by ACL",
      {
        es: "Command agent_fly not allowed by ACL",
        en: "Command agent_fly not allowed by ACL",
        "pt-BR": "Command agent_fly not allowed by ACL",
      },
    ],
    [
      "the page's own refusal",
      "Estado ocupado",
      undefined,
      "Estado ocupado",
      { es: "Estado ocupado", en: "Busy; try again", "pt-BR": "Ocupado; tente novamente" },
    ],
    [
      "an error the page threw",
      new Error("NATIVE_APP_REQUIRED"),
      undefined,
      "Error: NATIVE_APP_REQUIRED",
      { es: "Error: NATIVE_APP_REQUIRED", en: "Error: NATIVE_APP_REQUIRED", "pt-BR": "Error: NATIVE_APP_REQUIRED" },
    ],
    ["anything else", { reason: 7 }, undefined, '{"reason":7}', { es: '{"reason":7}', en: '{"reason":7}', "pt-BR": '{"reason":7}' }],
  ])("keeps %s in its words and shows it in each language", (_what, failure, code, words, shown) => {
    expect(failureCode(failure)).toBe(code);
    expect(failureText(failure)).toBe(words);
    for (const locale of ["es", "en", "pt-BR"] as const) {
      setCatalogueLanguage(locale);
      expect(backEndText(failureText(failure)), locale).toBe(shown[locale]);
    }
  });
});
