import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { setCatalogueLanguage, type Locale } from "../i18n";
import { loadTexts } from "../texts";
import { messageText } from "./MessageArticle";
import type { ChatMessage } from "../contract/records";

beforeAll(() => loadTexts());
afterEach(() => setCatalogueLanguage("es"));

const FIXED_REPLY = "Preparé las operaciones. Revisa los cambios y decide en las tarjetas de autorización.";

describe("messageText", () => {
  // The back-end's fixed reply follows the interface; the person's words and the model's own answers
  // show as written, even when they are words the catalogue knows.
  it.each([
    ["en", "assistant", FIXED_REPLY, "I prepared the operations. Review the changes and decide on the approval cards."],
    ["pt-BR", "assistant", FIXED_REPLY, "Preparei as operações. Revise as alterações e decida nos cartões de autorização."],
    ["es", "assistant", FIXED_REPLY, FIXED_REPLY],
    ["en", "user", FIXED_REPLY, FIXED_REPLY],
    ["en", "assistant", "Leí el documento y encontré tres errores.", "Leí el documento y encontré tres errores."],
  ] as const)("in %s, a %s's %j reads %j", (locale: Locale, role, content, expected) => {
    setCatalogueLanguage(locale);
    expect(messageText({ role, content } as ChatMessage)).toBe(expected);
  });
});
