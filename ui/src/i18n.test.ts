import { beforeAll, afterEach, describe, expect, it } from "vitest";
import { namespaceLookup, setCatalogueLanguage, translateText } from "./i18n";
import { loadTexts } from "./texts";

beforeAll(() => loadTexts());
afterEach(() => setCatalogueLanguage("es"));

describe("translateText", () => {
  it.each([
    ["es", "Buscando fuentes", "Buscando fuentes"],
    ["en", "Buscando fuentes", "Searching sources"],
    ["pt-BR", "Buscando fuentes", "Buscando fontes"],
    ["es", "RUNNING", "RUNNING"],
    ["en", "RUNNING", "Running"],
    ["pt-BR", "WAITING_APPROVAL", "Aguardando aprovação"],
    ["en", "En curso", "Running"],
    ["pt-BR", "En curso", "Em andamento"],
    ["en", "Leyó {n} archivos", "Read {n} files"],
    ["en", "Un texto del núcleo sin fila", "Un texto del núcleo sin fila"],
    ["pt-BR", "", ""],
  ] as const)("in %s renders %j as %j", (locale, text, expected) => {
    setCatalogueLanguage(locale);
    expect(translateText(text)).toBe(expected);
  });
});

describe("namespaced lookup", () => {
  it("gives the current language, then Spanish, then the key", () => {
    const product = namespaceLookup("product");
    expect(product("chat")).toBe("Inicio");
    setCatalogueLanguage("en");
    expect(product("chat")).toBe("Home");
    expect(product("no-such-key")).toBe("no-such-key");
    expect(namespaceLookup("no-such-namespace")("chat")).toBe("chat");
  });
});
