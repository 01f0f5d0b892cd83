import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { setCatalogueLanguage } from "./i18n";
import { translatePhrase } from "./phrases";
import { loadTexts } from "./texts";

beforeAll(() => loadTexts());
afterEach(() => setCatalogueLanguage("es"));

describe("translatePhrase", () => {
  // Sentences as the back-end writes them into a turn's work log: the words around the values follow
  // the language, the values (file names, counts, addresses) stay as they are.
  it.each([
    ["en", "Pedí tu autorización para escribir · notes.md. No se ejecuta hasta que respondas.", "I asked for your approval to write · notes.md. It will not run until you answer."],
    ["pt-BR", "Pedí tu autorización para escribir · notes.md. No se ejecuta hasta que respondas.", "Pedi sua autorização para escrever · notes.md. Não será executado até você responder."],
    ["en", "Pedí tu autorización para ejecutar el perfil aislado. No se ejecuta hasta que respondas.", "I asked for your approval to run the isolated profile. It will not run until you answer."],
    ["pt-BR", "Pedí tu autorización para ejecutar python_test · app. No se ejecuta hasta que respondas.", "Pedi sua autorização para executar python_test · app. Não será executado até você responder."],
    ["en", "Pedí tu autorización para web read · a.html. No se ejecuta hasta que respondas.", "I asked for your approval to web read · a.html. It will not run until you answer."],
    ["en", "Preparé las operaciones. Revisa los cambios y decide en las tarjetas de autorización.", "I prepared the operations. Review the changes and decide on the approval cards."],
    ["en", "Creé notes.md · +1.", "Created notes.md · +1."],
    ["pt-BR", "Edité app.js · +12 −3 · SHA-256 0123456789ab….", "Editei app.js · +12 −3 · SHA-256 0123456789ab…."],
    ["en", "Creé informe.pdf (2048 bytes) · SHA-256 0123456789ab….", "Created informe.pdf (2048 bytes) · SHA-256 0123456789ab…."],
    ["pt-BR", "Leí datos.csv · 1 línea.", "Li datos.csv · 1 linha."],
    ["en", "Listé la carpeta · 12 entradas.", "Listed the folder · 12 entries."],
    ["en", "Ejecuté el perfil aislado en Linux aislado · 1/1 prueba aprobada.", "Ran the isolated profile in isolated Linux · 1/1 test passed."],
    ["pt-BR", "La suite se ejecutó en Linux aislado: 2 de 5 pruebas fallaron. Es el diagnóstico de partida, no un resultado aprobado; revisaré las aserciones fallidas antes de corregir. El detalle completo queda en el recibo.", "A suíte foi executada em Linux isolado: 2 de 5 testes falharam. É o diagnóstico de partida, não um resultado aprovado; vou revisar as asserções que falharam antes de corrigir. O detalhe completo fica no recibo."],
    ["en", "No pude leer esta fuente (el sitio no respondió). Sigo con otra.", "I could not read this source (the site did not answer). Moving on to another."],
    ["en", "Leeré esta fuente para contrastar sus afirmaciones con la evidencia disponible: esta fuente.", "I will read this source to check its claims against the available evidence: this source."],
    // an intention that holds ": " itself, with a target that holds it too
    ["en", "Mediré el audio con el decodificador local: duración, sonoridad, picos y silencios: voz.wav.", "I will measure the audio with the local decoder: duration, loudness, peaks and silences: voz.wav."],
    ["pt-BR", "Inventariaré la carpeta autorizada para localizar el proyecto y elegir solo los archivos relevantes.", "Vou inventariar a pasta autorizada para localizar o projeto e escolher apenas os arquivos relevantes."],
    ["en", "Generé master.wav (10 bytes): sonoridad -20.0 → -14.0 LUFS y pico verdadero — → -1.0 dBTP (objetivo -14.0 LUFS, techo -1.0 dBTP). Verificación: objetivo alcanzado y medido. El original no cambió.", "Produced master.wav (10 bytes): loudness -20.0 → -14.0 LUFS and true peak — → -1.0 dBTP (target -14.0 LUFS, ceiling -1.0 dBTP). Verification: target reached and measured. The original did not change."],
    ["pt-BR", "Escribiendo 2 de 5: Introducción", "Escrevendo 2 de 5: Introducción"],
    ["en", "Google limitó las peticiones. Reintento en 30 s", "Google limited the requests. Retrying in 30 s"],
    ["en", "Buscando: precios de paneles solares", "Searching: precios de paneles solares"],
    ["es", "Creé notes.md · +1.", "Creé notes.md · +1."],
    // the model's own prose is not the back-end's: it shows as written
    ["en", "Leí el documento y encontré tres errores.", "Leí el documento y encontré tres errores."],
    ["en", "Algo que nadie escribió: con dos puntos.", "Algo que nadie escribió: con dos puntos."],
  ] as const)("in %s renders %j", (locale, text, expected) => {
    setCatalogueLanguage(locale);
    expect(translatePhrase(text)).toBe(expected);
  });
});
