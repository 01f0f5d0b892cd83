import { render } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { setCatalogueLanguage } from "../i18n";
import type { Locale } from "../i18n";
import type { ChatMessage } from "../stores/chat";
import { loadTexts } from "../texts";
import { ImportedParts } from "./ImportedParts";

beforeAll(loadTexts);
afterEach(() => setCatalogueLanguage("es"));

describe("ImportedParts", () => {
  it.each([
    ["es", { missing_images: 1 }, ["Esta imagen no venía en la exportación."]],
    ["es", { refused_images: 2 }, ["2 imágenes de la exportación no se guardaron: no son PNG, JPEG ni WEBP o superan 8 MB."]],
    ["en", { missing_images: 3, refused_images: 1 }, ["3 images were not in the export.", "This image from the export was not kept: it is not PNG, JPEG or WEBP, or it is over 8 MB."]],
    ["pt-BR", { refused_images: 1 }, ["Esta imagem da exportação não foi guardada: não é PNG, JPEG nem WEBP ou passa de 8 MB."]],
    ["es", { media: [{ id: "media-import-1" }] }, []],
  ] as Array<[Locale, Partial<ChatMessage>, string[]]>)("tells in %s the pictures a message does not show: %j", (locale, counts, lines) => {
    setCatalogueLanguage(locale);
    const message = { role: "user", content: "mira", ...counts } as ChatMessage;
    const view = render(<ImportedParts message={message} />);
    expect([...view.container.querySelectorAll(".imported-missing")].map((line) => line.textContent)).toEqual(lines);
  });
});
