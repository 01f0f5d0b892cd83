/// <reference types="node" />
// Every text the page shows has its English and Portuguese forms: the sources are read for the
// texts handed to the catalogue and for texts written into the markup without it.
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import { namespaceText, setCatalogueLanguage, textRendering } from "./i18n";
import { backEndText, backEndWordRows } from "./backEndWords";
import { phraseRows } from "./phrases";
import { loadTexts } from "./texts";
import { writtenTexts } from "./testing/backEndSentences";
import { findShownTexts, type Found } from "./testing/shownTexts";

const SOURCES = dirname(fileURLToPath(import.meta.url));

// Texts that read the same in every language and so are written as they stand.
const SAME_IN_EVERY_LANGUAGE = new Set([
  // the product's and its maker's names
  "KAVRO",
  "KAVRO ·",
  "KAVRO by TARNOSK",
  "by TARNOSK",
  // a digest's name, a font's sample letters and the memory map's neural view
  "SHA-256",
  "Aa",
  "✶ Neural",
  // units: the context's limit in thousands of tokens, seconds
  "/ 250K",
  "s",
]);

// The back-end's sources whose sentences the window shows: the work log's narration of each
// operation, the fixed replies a turn ends with (the constants named "...Content") and the stage
// lines of a turn (the constants named "kStage...").
const NARRATION = resolve(SOURCES, "../../src/vertex/engine_tools/progress_narration.cpp");
const CONSTANTS = [
  { file: resolve(SOURCES, "../../src/vertex/engine/turn_limits.hpp"), name: /k\w+Content|kStage\w+/ },
  { file: resolve(SOURCES, "../../src/vertex/events/turn_event_messages.hpp"), name: /kStage\w+/ },
];
// The chat text that goes with a document a research or a report delivers: its notices, its
// summary's heading and the native checks it lists. Its lines are read as they stand in the
// message: the line breaks around them are not words.
const RECONCILIATION = resolve(SOURCES, "../../src/response_delivery/completion_reconciliation.cpp");
// Stage lines the work log leaves out, a code that is no text, and the piece of a journal line
// the reconciliation reads an operation from.
const NOT_SHOWN = new Set(["Contando contexto", "Compactando contexto", "voice_reply_ready", "operación "]);
// Pieces of those sentences that read the same in every language: a size and a digest.
const SAME_PIECES = new Set([" ({} bytes)", " · SHA-256 {}…", "{:.1f} s"]);

const slotless = (template: string) => template.replace(/\{[^{}]*\}/g, "{}");
const slotsOf = (template: string) => (template.match(/\{\w+\}/g) ?? []).sort();

const listed = (found: Found[]) => [...new Set(found.map((entry) => `${entry.where}: ${JSON.stringify(entry.text)}`))];

describe("the catalogue", () => {
  const shown = findShownTexts(SOURCES);
  beforeAll(() => loadTexts());

  it("renders in English and Portuguese every text the page looks up", () => {
    const missing = shown.looked.filter(
      (entry) => !SAME_IN_EVERY_LANGUAGE.has(entry.text) && (!textRendering(entry.text, "en") || !textRendering(entry.text, "pt-BR")),
    );
    expect(listed(missing)).toEqual([]);
  });

  it("holds every key a namespace's lookup asks for in the three languages", () => {
    const missing = shown.keyed.filter((entry) => (["es", "en", "pt-BR"] as const).some((locale) => !namespaceText(entry.namespace, entry.text, locale)));
    expect(listed(missing.map((entry) => ({ ...entry, text: `${entry.namespace}.${entry.text}` })))).toEqual([]);
  });

  it("is passed by every text of the markup and of the attributes a person reads", () => {
    expect(listed(shown.written.filter((entry) => !SAME_IN_EVERY_LANGUAGE.has(entry.text)))).toEqual([]);
  });
});

describe("the back-end's sentences", () => {
  beforeAll(() => loadTexts());

  it("render in English and Portuguese, as a whole or around their values", () => {
    const templates = new Set(phraseRows().map((row) => slotless(row.es)));
    const constants = CONSTANTS.flatMap(({ file, name }) =>
      [...readFileSync(file, "utf8").matchAll(new RegExp(`(${name.source}) =\\s*((?:"(?:[^"\\\\]|\\\\.)*"\\s*)+);`, "g"))].map((found) => ({
        text: [...found[2].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((piece) => piece[1]).join(""),
        where: found[1],
      })),
    );
    expect(constants.map((entry) => entry.text)).toContain("Preparé las operaciones. Revisa los cambios y decide en las tarjetas de autorización.");
    expect(constants.map((entry) => entry.text)).toContain("Recibí tu mensaje; lo tomo en cuenta.");
    const reconciled = writtenTexts(readFileSync(RECONCILIATION, "utf8")).map((entry) => ({
      text: entry.text.replace(/^\n+|\n+$/g, ""),
      where: `completion_reconciliation.cpp:${entry.line}`,
    }));
    const written = [
      ...writtenTexts(readFileSync(NARRATION, "utf8")).map((entry) => ({ text: entry.text, where: `progress_narration.cpp:${entry.line}` })),
      ...reconciled,
      ...constants,
    ];
    expect(written.map((entry) => entry.text)).toContain("Pedí tu autorización para {}{}. No se ejecuta hasta que respondas.");
    expect(reconciled.map((entry) => entry.text)).toEqual(
      expect.arrayContaining(["**Comprobación nativa:**", "{} archivos escritos con lectura posterior y hash coincidentes.", "`{}` sobre `{}` no se realizó: {}."]),
    );
    // what is only looked for in a test run's output is no text
    expect(reconciled.map((entry) => entry.text)).not.toContain("Ran ");
    // a head that the back-end writes a value after ("Reintento en " and the seconds) is the start of a phrase
    const heads = (text: string) => text.endsWith(" ") && phraseRows().some((row) => row.es.startsWith(text));
    const missing = written.filter(
      (entry) =>
        !SAME_PIECES.has(entry.text) &&
        !NOT_SHOWN.has(entry.text) &&
        !templates.has(slotless(entry.text)) &&
        !heads(entry.text) &&
        (!textRendering(entry.text, "en") || !textRendering(entry.text, "pt-BR")),
    );
    expect(listed(missing)).toEqual([]);
  });

  it("keep every value of a phrase in its renderings", () => {
    const unlike = phraseRows().filter((row) => [row.en, row["pt-BR"]].some((rendering) => slotsOf(rendering).join() !== slotsOf(row.es).join()));
    expect(unlike.map((row) => row.es)).toEqual([]);
  });
});

// The back-end's sources whose refusals and notices the panels and the chat show as they come:
// the constants of a header (but the names given as `except`: a native dialog's title, codes that
// are kept, not shown, and a text sent to the model), and the texts a source refuses with.
const literal = /"((?:[^"\\]|\\.)*)"/g;
const constantsOf = (except?: RegExp) => (source: string) =>
  [...source.matchAll(/constexpr std::string_view (k\w+) =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/g)]
    .filter((found) => !except?.test(found[1]))
    .map((found) => [...found[2].matchAll(literal)].map((piece) => piece[1]).join(""));
const refusalsOf = (source: string) => [...source.matchAll(/(?:\bfail|std::unexpected\(std::string)\(\s*"((?:[^"\\]|\\.)*)"\s*\)/g)].map((found) => found[1]);
// A model call's failure after retries reads " tras reintentar" where the first attempt's read
// "; no se reintentó" or ". No se reintentó automáticamente": both forms are shown.
const retried = (text: string) => text.replace("; no se reintentó", " tras reintentar").replace(". No se reintentó automáticamente", " tras reintentar");
const withRetried = (read: (source: string) => string[]) => (source: string) => [...new Set(read(source).flatMap((text) => [text, retried(text)]))];
// The sentences a model call's refused status is told with, "[HTTP " and the status after them.
const statusSentencesOf = (source: string) =>
  [...source.matchAll(/\{GenerationFailure::\w+,\s*((?:"(?:[^"\\]|\\.)*"\s*)+)\}/g)].map((found) =>
    [...found[1].matchAll(literal)].map((piece) => piece[1]).join("") + " [HTTP {}]",
  );
const REFUSALS = [
  { file: "browser/browser_texts.hpp", read: constantsOf() },
  { file: "flow_control/artifact_opening.cpp", read: refusalsOf },
  { file: "vertex/results/report_action.hpp", read: constantsOf(/^(kDialogTitle|k\w+Status|kOpenInterpretation)$/) },
  // Opening again a report of the history: its refusals (a report's default title is a name).
  { file: "vertex/connection/history_report.hpp", read: constantsOf(/^kDefaultReportTitle$/) },
  { file: "app/commands/agent_commands.cpp", read: refusalsOf },
  { file: "app/commands/chat_folder_binding.hpp", read: constantsOf() },
  { file: "app/commands/chat_folder_binding.cpp", read: refusalsOf },
  { file: "vertex/pipeline/turn_entry.hpp", read: constantsOf(/^kContinuationPrefix$/) },
  // Editing a sent message, regenerating an answer, choosing a version.
  { file: "vertex/store/chat_versions.hpp", read: constantsOf() },
  { file: "vertex/search/chat_search.hpp", read: constantsOf() },
  { file: "vertex/connection/credential_refusal.hpp", read: constantsOf() },
  // The chat list's commands: managing a chat, its export.
  { file: "vertex/connection/conversation_commands.cpp", read: refusalsOf },
  { file: "vertex/store/vertex_state.hpp", read: constantsOf() },
  { file: "vertex/store/chat_trash.hpp", read: constantsOf(/^kTrashedAtKey$/) },
  { file: "vertex/results/export_document.hpp", read: constantsOf(/^(kExportFormat|kExportProduct)$/) },
  { file: "vertex/results/export_file.hpp", read: constantsOf(/^(kDialogTitle|kProposed\w+)$/) },
  // Importing another assistant's export: why one is refused, and the command's own answers.
  { file: "history_import/import_failure.cpp", read: (source: string) => [...source.matchAll(/return "((?:[^"\\]|\\.)*)";/g)].map((found) => found[1]) },
  { file: "app/commands/import_commands.cpp", read: constantsOf(/^kImportDialogTitle$/) },
  // Signing in to the cloud connection.
  { file: "vertex/connection/adc_token.cpp", read: refusalsOf },
  { file: "vertex/connection/adc_token.hpp", read: constantsOf() },
  { file: "vertex/connection/connect_command.cpp", read: refusalsOf },
  // How a model call ends when it does not end well.
  { file: "vertex/generation/cancellation.hpp", read: constantsOf() },
  { file: "vertex/generation/stream_reader.hpp", read: withRetried(constantsOf()) },
  { file: "vertex/generation/generation_error.cpp", read: withRetried(statusSentencesOf) },
];
// The codes a folder or a path is refused with, and the built-in skills' names, descriptions and uses.
const CODES = "local/path_code.hpp";
const SKILLS = "user_skills/builtin_skills.cpp";
const backEnd = (file: string) => readFileSync(resolve(SOURCES, "../../src", file), "utf8");

describe("the back-end's refusals, notices, codes and skills", () => {
  beforeAll(() => loadTexts());
  const refusals = REFUSALS.flatMap(({ file, read }) => read(backEnd(file)).map((text) => ({ text, where: file })));
  const codes = constantsOf()(backEnd(CODES));
  const skills = [...backEnd(SKILLS).matchAll(/\{"([a-z-]+)",\s*"((?:[^"\\]|\\.)*)",\s*"((?:[^"\\]|\\.)*)",/g)].flatMap((found) => [
    { text: found[1], where: SKILLS },
    { text: found[2], where: SKILLS },
    { text: found[3], where: SKILLS },
  ]);

  it("are read from the sources", () => {
    expect(refusals.map((entry) => entry.text)).toEqual(
      expect.arrayContaining([
        "El navegador admite direcciones HTTPS sin credenciales",
        "Área del navegador fuera de la ventana",
        "No se pudo abrir el navegador: {}",
        "Artefacto cambió; no se abrirá",
        "Informe del historial sin integridad confirmada",
        "No hay aplicación compatible para abrir el archivo",
        "Selección cancelada",
        "El ZIP contiene rutas que salen de su carpeta.",
        "Ya hay una importación en curso.",
        "Límite de resultados no válido",
        "Acepta primero la conexión con Google Cloud.",
        "La carpeta de un chat iniciado no puede cambiar. Inicia un chat nuevo; sólo puedes volver a autorizar la misma carpeta",
        "Nombre inválido",
        "Acción no permitida",
        "Estado ocupado",
        "Exportación superior a 8 MB; exporta las conversaciones por separado",
        "Elige un nombre nuevo; no se sobrescriben archivos",
        "Inicia sesión una vez con gcloud auth application-default login",
        "La identidad ADC cambió. No se enviará historial de otra identidad.",
        "Error ADC",
        "Generación detenida; el proveedor puede contabilizar el uso ya procesado.",
        "Conexión interrumpida; resultado ambiguo tras reintentar.",
        "Google rechazó la solicitud tras reintentar. [HTTP {}]",
      ]),
    );
    expect(refusals.map((entry) => entry.text)).not.toContain("KAVRO · Guardar documento completo");
    expect(codes).toEqual(expect.arrayContaining(["ROOT_UNAVAILABLE", "ROOT_DENIED", "ROOT_POLICY_DENIED"]));
    expect(skills).toHaveLength(21);
    expect(skills.map((entry) => entry.text)).toEqual(expect.arrayContaining(["imagen-y-video", "conversacion-con-empatia"]));
  });

  it("render in English and Portuguese, as a whole or around their values", () => {
    const templates = new Set(backEndWordRows().phrases.map((row) => slotless(row.es)));
    const missing = [...refusals, ...skills].filter(
      (entry) => !templates.has(slotless(entry.text)) && (!textRendering(entry.text, "en") || !textRendering(entry.text, "pt-BR")),
    );
    expect(listed(missing)).toEqual([]);
  });

  it("show every code in words of each language, never as it came", () => {
    const { codes: forms } = backEndWordRows();
    for (const locale of ["es", "en", "pt-BR"] as const) {
      setCatalogueLanguage(locale);
      try {
        const raw = codes.filter((code) => !forms[code] || backEndText(code) !== forms[code][locale]);
        expect(raw.map((code) => `${locale}: ${code} → ${backEndText(code)}`)).toEqual([]);
      } finally {
        setCatalogueLanguage("es");
      }
    }
  });
});

describe("reading the sources", () => {
  it("finds looked-up texts through tables and variables, namespace keys, and texts written as they stand", () => {
    const folder = mkdtempSync(join(tmpdir(), "shown-texts-"));
    try {
      mkdirSync(join(folder, "area"));
      writeFileSync(join(folder, "area", "labels.ts"), `export const LABELS: Record<string, string> = { done: "Hecho", failed: "Falló" };\n`);
      writeFileSync(
        join(folder, "area", "View.tsx"),
        `import { namespaceLookup, translateText as t, textKey } from "../../i18n";
import { LABELS } from "./labels";
const STEPS = [textKey("Primer paso")];
function stateOf(count: number): string {
  if (count === 0) return "Vacío";
  return count > 9 ? "Lleno" : "A medias";
}
export function View({ kind, count }: { kind: string; count: number }) {
  const product = namespaceLookup("product");
  let verb = "Leyó";
  if (kind === "write_file") verb = count > 1 ? "Editó {n} archivos" : "Editó";
  return (
    <section aria-label="Sección" title={t("Título")}>
      <h2>{t(LABELS[kind] ?? "Sin estado")}</h2>
      <p>{t(verb)} {product("chat")} {t(stateOf(count))}</p>
      <button type="button" placeholder={kind === "a" ? "Uno" : t("Dos")}>Enviar</button>
      {STEPS.length > 0 && "Pasos"}
    </section>
  );
}
`,
      );
      const found = findShownTexts(folder);
      expect(new Set(found.looked.map((entry) => entry.text))).toEqual(
        new Set(["Primer paso", "Título", "Hecho", "Falló", "Sin estado", "Leyó", "Editó {n} archivos", "Editó", "Vacío", "Lleno", "A medias", "Dos"]),
      );
      expect(found.keyed).toEqual([{ namespace: "product", text: "chat", where: "area/View.tsx:15" }]);
      expect(found.written.map((entry) => `${entry.where} ${entry.text}`)).toEqual([
        "area/View.tsx:13 Sección",
        "area/View.tsx:16 Uno",
        "area/View.tsx:16 Enviar",
        "area/View.tsx:17 Pasos",
      ]);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
