/// <reference types="node" />
// What a research or a mission turn writes for the person reads in English and Portuguese: every
// text of its narration, its phases and its final texts, as the back-end writes it, has its forms;
// in Spanish each shows exactly as written.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { setCatalogueLanguage, textRendering, translateText, type Locale } from "../i18n";
import { translatePhrase } from "../phrases";
import { loadTexts } from "../texts";
import { documentHeadings, documentTitle, turnText } from "../chat/turnText";
import { DOCUMENT_HEADINGS } from "./researchTexts";

const SOURCES = dirname(fileURLToPath(import.meta.url));
const source = (file: string) => readFileSync(resolve(SOURCES, "../../../src", file), "utf8");
const literal = /"((?:[^"\\]|\\.)*)"/g;
const unescaped = (text: string) => text.replace(/\\n/g, "\n").replace(/\\"/g, '"');
/** The constants `names` of a header, their pieces joined. */
const constants = (file: string, names: RegExp) =>
  [...source(file).matchAll(/constexpr std::string_view (k\w+) =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/g)]
    .filter((found) => names.test(found[1]))
    .map((found) => ({ text: unescaped([...found[2].matchAll(literal)].map((piece) => piece[1]).join("")), where: `${file}: ${found[1]}` }));
/** The texts after `key` in a source: "key", "text". */
const keyed = (file: string, key: string) =>
  [...source(file).matchAll(new RegExp(`\\{"${key}", "((?:[^"\\\\]|\\\\.)*)"\\}`, "g"))].map((found) => ({ text: found[1], where: `${file}: ${key}` }));
/** A mission's phase labels and the verbs of its operation lines, as the page writes them. */
const phaseWords = () => {
  const phases = readFileSync(resolve(SOURCES, "../missions/phases.ts"), "utf8");
  return [
    ...[...phases.matchAll(/\["[a-z]+", "([^"]+)"\]/g)].map((found) => found[1]),
    ...[...phases.slice(phases.indexOf("const VERBS"), phases.indexOf("};", phases.indexOf("const VERBS"))).matchAll(/^\s+\w+: "([^"]+)",$/gm)].map(
      (found) => found[1],
    ),
    ...[...phases.matchAll(/label: "([^"]+)"/g)].map((found) => found[1]),
    ...[...phases.matchAll(/\? "([^"]+)" : "([^"]+)"\)/g)].flatMap((found) => [found[1], found[2]]),
  ].map((text) => ({ text, where: "missions/phases.ts" }));
};

// Each fixed text is read as it stands in a message or a document: its Markdown marks and the
// blank lines around it are not words.
const bare = (text: string) => text.trim().replace(/^#{1,6} /, "");

const FIXED = () => [
  ...keyed("vertex/pipeline/turn_context.cpp", "detail"),
  ...keyed("vertex/pipeline/turn_context.cpp", "content"),
  ...constants("vertex/research/research_texts.hpp", /^(k(?!Searching)\w+Stage|kWritingNarration|kSteeringReceived|kPartialDocument\w+|kFindingsHeading)$/),
  ...constants("vertex/evidence/turn_verdict.hpp", /^kPartial\w+$/),
  ...constants("vertex/pipeline/turn_record.hpp", /^(kStopText|kFailureTail)$/),
  ...constants("vertex/engine/turn_limits.hpp", /^(kPartialDocumentHeading|kPartialReportHeading|kHandoffHeading|kHandoffBody|kUnresolvedEvidenceHeading)$/),
  ...constants("vertex/connection/report_text.hpp", /^kSourcesAppendixHeading$/),
  ...constants("vertex/research/research_texts.hpp", /^kUnconfirmedHeading$/),
  // the notice a research adds above a report whose review did not finish
  ...constants("vertex/research/research_quality.hpp", /^kUnreviewedWarning$/),
  // what a mission's closing review finds unproven, told with a capital letter in a partial delivery
  ...constants("flow_control/adaptive_evidence.hpp", /^kGap(?!ChildMission)\w+$/).map((entry) => ({
    ...entry,
    text: entry.text.charAt(0).toUpperCase() + entry.text.slice(1),
  })),
  ...phaseWords(),
];

// Sentences the back-end builds around values, as a turn writes them, and their renderings.
const BUILT: Array<[string, string, string]> = [
  [
    "Busqué desde 1 ángulo y encontré 4 fuentes. Leo las más sólidas y sigo con otras si algún sitio no deja leer.",
    "I searched from 1 angle and found 4 sources. I am reading the strongest ones and moving on to others if a site does not let me read.",
    "Busquei a partir de 1 ângulo e encontrei 4 fontes. Leio as mais sólidas e sigo com outras se algum site não deixar ler.",
  ],
  [
    "Encontré 5 fuentes candidatas. Leo las más pertinentes y sigo con otras si algún sitio bloquea la lectura.",
    "I found 5 candidate sources. I am reading the most relevant ones and moving on to others if a site blocks reading.",
    "Encontrei 5 fontes candidatas. Leio as mais pertinentes e sigo com outras se algum site bloquear a leitura.",
  ],
  ["Recordé 3 cosas de otras conversaciones", "I remembered 3 things from other conversations", "Lembrei 3 coisas de outras conversas"],
  ["Leyendo a.example, b.example", "Reading a.example, b.example", "Lendo a.example, b.example"],
  ["Escribiendo «Riego en balcones»", "Writing «Riego en balcones»", "Escrevendo «Riego en balcones»"],
  ["Escribiendo 1 de 3: Cuánto ahorra", "Writing 1 of 3: Cuánto ahorra", "Escrevendo 1 de 3: Cuánto ahorra"],
  ["Buscando: riego por goteo", "Searching: riego por goteo", "Buscando: riego por goteo"],
  ["Creando el video… 20 s", "Creating the video… 20 s", "Criando o vídeo… 20 s"],
  ["1 búsquedas, 4 fuentes candidatas", "1 search, 4 candidate sources", "1 busca, 4 fontes candidatas"],
  ["11 búsquedas, 4 fuentes candidatas", "11 searches, 4 candidate sources", "11 buscas, 4 fontes candidatas"],
  ["2 búsquedas, 1 fuente candidata", "2 searches, 1 candidate source", "2 buscas, 1 fonte candidata"],
  ["Leídas: 3. Sin poder leer: 1.", "Read: 3. Could not read: 1.", "Lidas: 3. Sem conseguir ler: 1."],
  ["Sección 2 de 3: Qué comprar", "Section 2 of 3: Qué comprar", "Seção 2 de 3: Qué comprar"],
  ["Leída a.example · Guía de riego", "Read a.example · Guía de riego", "Lida a.example · Guía de riego"],
  ["No leí b.example/x: la rechazaste.", "I did not read b.example/x: you refused it.", "Não li b.example/x: você recusou."],
  [
    "No pude leer c.example: el sitio bloqueó la lectura automática (HTTP 403).",
    "I could not read c.example: the site blocked automatic reading (HTTP 403).",
    "Não consegui ler c.example: o site bloqueou a leitura automática (HTTP 403).",
  ],
  [
    "`write_file` sobre `notes.txt` no se realizó: la rechazaste.",
    "Writing `notes.txt` was not carried out: you refused it.",
    "Não se realizou a escrita (`notes.txt`): você recusou.",
  ],
  [
    "`export_pdf` no se realizó: la solicitud caducó.",
    "Exporting to PDF was not carried out: the request expired.",
    "Não se realizou a exportação em PDF: a solicitação expirou.",
  ],
  [
    "`write_file` sobre `a.txt` falló: no terminó.",
    "Writing `a.txt` failed: it did not finish.",
    "Falhou a escrita (`a.txt`): não terminou.",
  ],
  ["Archivo escrito y comprobado: report.md.", "File written and checked: report.md.", "Arquivo escrito e verificado: report.md."],
  ["Perfil aislado: 12 pruebas ejecutadas y aprobadas.", "Isolated profile: 12 tests run and passed.", "Perfil isolado: 12 testes executados e aprovados."],
  ["Perfil aislado: 1 pruebas ejecutadas y aprobadas.", "Isolated profile: 1 test run and passed.", "Perfil isolado: 1 teste executado e aprovado."],
  ["npm test: 21 pruebas ejecutadas y aprobadas.", "npm test: 21 tests run and passed.", "npm test: 21 testes executados e aprovados."],
  [
    "Listo: el informe «Riego» está en el panel.",
    "Done: the report «Riego» is in the panel.",
    "Pronto: o relatório «Riego» está no painel.",
  ],
];

beforeAll(() => loadTexts());
afterEach(() => setCatalogueLanguage("es"));

describe("a research or mission turn's own words", () => {
  const fixed = FIXED();

  it("are read from the sources", () => {
    const texts = fixed.map((entry) => bare(entry.text));
    expect(texts).toEqual(
      expect.arrayContaining([
        "Cada afirmación contra lo leído",
        "Conclusión y puntos clave en el chat",
        "Preparar el informe",
        "Aplicar correcciones",
        "Verificar y entregar",
        "Leer",
        "Otras páginas consultadas",
        "Documento parcial — verificación pendiente",
        "**Entrega parcial.** Conservo todo el trabajo, pero esto quedó sin acreditar:",
        "Faltan pruebas aisladas ejecutadas con conteo positivo y exit 0",
        "**Entrega sin revisión final.** La revisión automática de citas y hechos no se completó; contrasta las cifras críticas antes de usar este informe.",
      ]),
    );
  });

  it.each(["en", "pt-BR"] as const)("have a form in %s for every fixed text", (locale) => {
    setCatalogueLanguage(locale);
    const missing = fixed.filter((entry) => !textRendering(bare(entry.text), locale) && translatePhrase(bare(entry.text)) === bare(entry.text));
    expect(missing.map((entry) => `${entry.where}: ${JSON.stringify(entry.text)}`)).toEqual([]);
  });

  it.each(BUILT)("render %j around its values", (spanish, english, portuguese) => {
    for (const [locale, expected] of [["en", english], ["pt-BR", portuguese], ["es", spanish]] as Array<[Locale, string]>) {
      setCatalogueLanguage(locale);
      expect(translatePhrase(spanish)).toBe(expected);
    }
  });
});

describe("an answer the back-end wrote itself", () => {
  const PARTIAL = [
    "**Entrega parcial.** Conservo todo el trabajo, pero esto quedó sin acreditar:",
    "- No leí b.example: la rechazaste.",
    "- `write_file` sobre `notes.txt` no se realizó: la rechazaste.",
    "",
    "",
    "- Archivo escrito y comprobado: report.md.",
    "",
    "Puedes pedirme que retome lo pendiente; no repetiré lo que ya quedó hecho.",
  ].join("\n");
  const STOPPED_DOCUMENT = "# Documento parcial — verificación pendiente\n\n# Riego en balcones\n\nEl goteo ahorra agua.\n\n## Hallazgos de las páginas leídas\n\n### [Guía a](https://a.example/)\n\n> Leer es bueno.";

  it.each([
    [
      "en",
      PARTIAL,
      [
        "**Partial delivery.** I am keeping all the work, but this was left unproven:",
        "- I did not read b.example: you refused it.",
        "- Writing `notes.txt` was not carried out: you refused it.",
        "",
        "",
        "- File written and checked: report.md.",
        "",
        "You can ask me to take up what is pending; I will not repeat what is already done.",
      ].join("\n"),
    ],
    [
      "pt-BR",
      "**Resultado parcial.** El documento conserva los hallazgos y las comprobaciones pendientes.\n\nEl goteo ahorra agua.\n\n**Contenido principal:**\n- Cuánto ahorra",
      "**Resultado parcial.** O documento mantém as descobertas e as verificações pendentes.\n\nEl goteo ahorra agua.\n\n**Conteúdo principal:**\n- Cuánto ahorra",
    ],
    [
      "en",
      STOPPED_DOCUMENT,
      "# Partial document — verification pending\n\n# Riego en balcones\n\nEl goteo ahorra agua.\n\n## Findings of the pages read\n\n### [Guía a](https://a.example/)\n\n> Leer es bueno.",
    ],
    [
      "en",
      "**Entrega sin revisión final.** La revisión automática de citas y hechos no se completó; contrasta las cifras críticas antes de usar este informe.\n\n## Cuánto ahorra\nEl goteo ahorra agua.",
      "**Delivered without a final review.** The automatic review of citations and facts did not finish; check the key figures before using this report.\n\n## Cuánto ahorra\nEl goteo ahorra agua.",
    ],
    [
      "pt-BR",
      "**Resultado parcial.** El documento conserva los hallazgos y las comprobaciones pendientes.\n\nEl goteo ahorra agua.\n\n**Comprobación nativa:**\n- 2 archivos escritos con lectura posterior y hash coincidentes.\n- `python-unittest`: 12 de 12 pruebas aprobadas en Linux aislado.\n- Dependencias de `Cargo.lock`: 1 paquete verificado con hash del archivo de bloqueo desde static.crates.io; sin scripts de instalación y pruebas sin red.",
      "**Resultado parcial.** O documento mantém as descobertas e as verificações pendentes.\n\nEl goteo ahorra agua.\n\n**Verificação nativa:**\n- 2 arquivos escritos com releitura e hash coincidentes.\n- `python-unittest`: 12 de 12 testes aprovados em Linux isolado.\n- Dependências de `Cargo.lock`: 1 pacote verificado com o hash do arquivo de bloqueio de static.crates.io; sem scripts de instalação e testes sem rede.",
    ],
    ["es", PARTIAL, PARTIAL],
    // the model's own answer keeps its lines, even those the catalogue knows
    ["en", "Revisé tu archivo.\n\nLeer\n- Archivo escrito y comprobado: a.md.", "Revisé tu archivo.\n\nLeer\n- Archivo escrito y comprobado: a.md."],
  ] as Array<[Locale, string, string]>)("in %s, %j reads as expected", (locale, text, expected) => {
    setCatalogueLanguage(locale);
    expect(turnText(text)).toBe(expected);
  });

  it("shows a document's own headings in the interface's language and its text as written", () => {
    const report = "# Riego en balcones\n\nLeer es bueno.\n\n## Otras páginas consultadas\n\n- [Guía](https://a.example/)";
    setCatalogueLanguage("pt-BR");
    expect(documentHeadings(report)).toBe("# Riego en balcones\n\nLeer es bueno.\n\n## Outras páginas consultadas\n\n- [Guía](https://a.example/)");
    setCatalogueLanguage("es");
    expect(documentHeadings(report)).toBe(report);
    expect(translateText("Otras páginas consultadas")).toBe("Otras páginas consultadas");
  });

  it.each(["en", "pt-BR"] as const)("in %s, titles its own documents in the language and any other as given", (locale) => {
    setCatalogueLanguage(locale);
    const untitled = [...DOCUMENT_HEADINGS].filter((heading) => !textRendering(heading, locale));
    expect(untitled).toEqual([]);
    expect(documentTitle("Documento parcial — verificación pendiente")).toBe(
      locale === "en" ? "Partial document — verification pending" : "Documento parcial — verificação pendente",
    );
    // a file or a report that happens to be named like an interface text keeps its name
    expect(documentTitle("Fuentes")).toBe("Fuentes");
    expect(documentTitle("Leer")).toBe("Leer");
  });
});
