/*
 * Checks the parts of a closing chat reply: counts read out of test runner output, Spanish
 * sentences for actions that did not finish, and the whole reply built from a document and a JSON
 * message. Expectations are complete strings, so blank lines, punctuation and the order of
 * sections are fixed too. The reply cases go from content that is already reconciled, through
 * partial notices and the choice of summary, to the list of native checks drawn from the
 * operations array. The tests share no state and can run in any order.
 */
#include "response_delivery/completion_reconciliation.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::response_delivery {
namespace {

using nlohmann::json;

// Counts pieces, not bytes: "ñ" repeated 12,000 times is 12,000 characters but 24,000 bytes in
// UTF-8. The limit tests below use such letters to show that lengths are measured in characters.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

TEST(CompletionReconciliation, TestOutputCounts) {
  struct Case {
    std::string output;
    TestOutputSummary summary;
  };
  // Each summary holds the number of tests, then the number that failed; nullopt means no count
  // was found. The observed record gives 3 passed + 1 failed = 4 tests, with plain or escaped
  // quotes, but without its failed key the "Ran 9 tests" text is used instead. Errors count as
  // failures, so failures=1 and errors=2 make 3. "Ran many" has no number and gives way to "#
  // tests 7", and a 20-digit number that overflows 64 bits yields no count.
  const Case cases[] = {
      {R"(error: KAVRO_CARGO_OBSERVED {"passed":3,"failed":1,"ignored":0})", {4, 1}},
      {R"(KAVRO_CARGO_OBSERVED {\"passed\": 3, \"failed\": 1})", {4, 1}},
      {"Ran 9 tests\nKAVRO_CARGO_OBSERVED {\"passed\":3}\nFAILED (failures=1)", {9, 1}},
      {"Ran 5 tests in 0.1s\n\nFAILED (errors=2)", {5, 2}},
      {"Ran 5 tests in 0.1s\n\nFAILED (failures=1, errors=2)", {5, 3}},
      {"Ran 5 tests in 0.1s\nOK", {5, std::nullopt}},
      {"Ran many tests\n# tests 7\n# fail 2", {7, 2}},
      {"Ran \u00a0 12", {12, std::nullopt}},
      {"Ran 99999999999999999999 tests", {std::nullopt, std::nullopt}},
      {"failures=4", {std::nullopt, 4}},
      {"", {std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(test_output_summary(c.output), c.summary) << c.output;
}

TEST(CompletionReconciliation, UnfinishedActionSentences) {
  struct Case {
    const char* item;
    std::optional<std::string> sentence;
  };
  // Items read as "operación N (capability target) sigue STATUS: detail". For web_read, 403 and
  // 404 have their own wording and other details are quoted as stored. DENIED, REVOKED and EXPIRED
  // ignore the detail, but the status must match whole: DENIED_LATER is told as a plain failure.
  // nullopt means that nothing is to be said, as for a waiting mission. Text of another form just
  // gets its first letter in upper case, where "ß" grows to "SS".
  const Case cases[] = {
      {"misión dependiente mission-1 sigue WAITING", std::nullopt},
      {"", ""},
      {"operación 4 (web_read https://ejemplo.es/página) sigue FAILED: Fuente HTTP 403",
       "No pude leer https://ejemplo.es/página: el sitio bloqueó la lectura automática (HTTP 403)."},
      {"operación 5 (web_read https://a.es) sigue FAILED: Fuente HTTP 404", "No pude leer https://a.es: la página no existe (HTTP 404)."},
      {"operación 6 (web_read https://a.es) sigue FAILED: Fuente HTTP 404; redirección fuera del permiso o del límite",
       "No pude leer https://a.es: la página no existe (HTTP 404)."},
      {"operación 7 (web_read https://a.es) sigue FAILED: Fuente HTTP 500", "No pude leer https://a.es: Fuente HTTP 500."},
      // A status named inside another failure's text is no answer of a source.
      {"operación 8 (read_file notas/HTTP 404.md) sigue FAILED: Archivo inexistente: notas/HTTP 404.md",
       "`read_file` sobre `notas/HTTP 404.md` falló: Archivo inexistente: notas/HTTP 404.md."},
      {"operación 9 (web_read https://a.es) sigue FAILED: Proxy respondió HTTP 403",
       "No pude leer https://a.es: Proxy respondió HTTP 403."},
      {"operación 2 (read_file) sigue FAILED", "`read_file` falló: no terminó."},
      // An action that never ran is told as what happened to it, whatever detail follows.
      {"operación 3 (write_file borrador.txt) sigue DENIED", "`write_file` sobre `borrador.txt` no se realizó: la rechazaste."},
      {"operación 3 (write_file informe.md) sigue DENIED: el usuario lo rechazó",
       "`write_file` sobre `informe.md` no se realizó: la rechazaste."},
      {"operación 10 (run_command ) sigue REVOKED", "`run_command` no se realizó: se retiró el permiso."},
      {"operación 11 (web_read https://a.es) sigue EXPIRED", "No leí https://a.es: la solicitud caducó."},
      {"operación 12 (write_file notas.md) sigue CANCELLED", "`write_file` sobre `notas.md` falló: no terminó."},
      {"operación 13 (write_file notas.md) sigue DENIED_LATER", "`write_file` sobre `notas.md` falló: no terminó."},
      {"operación sin paréntesis", "Una acción no terminó."},
      {"esperando aprobación", "Esperando aprobación"},
      {"ñandú visto", "Ñandú visto"},
      {"ßtraße", "SStraße"},
  };
  for (const auto& c : cases) EXPECT_EQ(unfinished_action_notice(c.item), c.sentence) << c.item;
}

TEST(CompletionReconciliation, ReconciledContentAndPartialHeads) {
  const std::string document = "# Informe\n\nPrimera frase. Segunda frase.\n";
  const std::string short_content = repeat("ñ", 12'000);
  // At exactly 12,000 characters the stored content comes back unchanged, without the two newlines
  // that end a newly built summary.
  EXPECT_EQ(reconcile_completion(document, json{{"native_completion_reconciled", true}, {"content", short_content}}),
            short_content);
  // Over 12,000 characters the record is reconciled again from scratch.
  EXPECT_EQ(reconcile_completion(document, json{{"native_completion_reconciled", true}, {"content", short_content + "ñ"}}),
            "Primera frase. Segunda frase.\n\n");

  // The heading is left out of the lead, which is the document's opening prose.
  EXPECT_EQ(reconcile_completion(document, json{{"verification", "PARTIAL_MANAGED_ARTIFACT"}}),
            "**Resultado parcial.** El documento conserva los hallazgos y las comprobaciones pendientes.\n\n"
            "Primera frase. Segunda frase.\n\n");
  // A given partial_notice replaces the standard notice and is shown even when the verification is
  // COMPLETE.
  EXPECT_EQ(reconcile_completion(document, json{{"verification", "COMPLETE"}, {"partial_notice", "Aviso."}}),
            "Aviso.\n\nPrimera frase. Segunda frase.\n\n");
  // A pending fact check ends the text, operations or not.
  const json pending = {{"verification", "PARTIAL_UNRESOLVED_EVIDENCE"},
                        {"research_quality", {{"factual_review_pending", true}}},
                        {"operations", json::parse(R"([{"status":"COMPLETED","proposal":{"capability":"report"},"result":{"readback":"MATCH"}}])")}};
  // Neither the document's sentences nor a list of native checks may follow the pending notice.
  EXPECT_EQ(reconcile_completion(document, pending),
            "**Resultado parcial.** El documento conserva los hallazgos y las comprobaciones pendientes.\n\n"
            "La verificación factual sigue pendiente. Conservé el borrador completo en el archivo para revisar y "
            "corregir sus afirmaciones; no lo presento como un informe verificado.\n\n");
}

TEST(CompletionReconciliation, SummaryChoices) {
  // The length matters: 29 characters of content are under half of 59 (58 < 59), while 30 are not
  // (60 > 59). The fenced line ends like a sentence, to show that code is kept out of the lead.
  const std::string document = "```\nCódigo que parece prosa.\n```\n" + repeat("x", 20) + ". Fin\n";  // 59 characters
  struct Case {
    json message;
    std::string summary;
  };
  const std::string lead = repeat("x", 20) + ". Fin\n\n";
  // The order of choice is a chat_synthesis that is not blank, kept with its outer spaces, then
  // content under half the document's length, then the lead. A partial result goes to the lead
  // even when its content is short.
  const Case cases[] = {
      {{{"chat_synthesis", "  Síntesis  "}}, "  Síntesis  \n\n"},
      {{{"chat_synthesis", " \n"}, {"content", "Breve."}}, "Breve.\n\n"},
      {{{"content", repeat("c", 29)}}, repeat("c", 29) + "\n\n"},
      {{{"content", repeat("c", 30)}}, lead},  // not under half
      {{{"content", document}}, lead},
      {{{"content", "Breve."}, {"verification", "PARTIAL_RESOURCE_CHECKPOINT"}},
       "**Resultado parcial.** El documento conserva los hallazgos y las comprobaciones pendientes.\n\n" + lead},
  };
  for (const auto& c : cases) EXPECT_EQ(reconcile_completion(document, c.message), c.summary) << c.message.dump();

  // Not partial, content longer than 4,000 characters: lead and key points.
  const std::string long_sentence = repeat("a", 3'000) + ".";
  // The title, list item, quote and line starting with a digit are passed over for the lead. Its
  // first sentence is taken whole although its 3,001 characters exceed the limit, and "Otra." no
  // longer fits. Key points come from second-level headings: "1. " and "12. " are stripped, "A. "
  // stays, and the list stops at six, so "Siete" is dropped.
  const std::string headed = "# T\n- punto\n> cita\n3 pasos\n" + long_sentence + " Otra.\n## 1. Alcance\n## 12. Resultados\n"
                             "## A. Anexo\n### Sub\n## Cuatro\n## Cinco\n## Seis\n## Siete\n";
  EXPECT_EQ(reconcile_completion(headed, json{{"content", repeat("ç", 4'001)}}),
            long_sentence + "\n\n**Contenido principal:**\n- Alcance\n- Resultados\n- A. Anexo\n- Cuatro\n- Cinco\n- Seis\n");
  // The lead takes whole sentences while they fit in 1,200 characters.
  const std::string sentences = repeat("ü", 700) + ". " + repeat("ç", 400) + "? " + repeat("d", 200) + "!";
  // The first two sentences take 701 + 1 + 401 = 1,103 characters; the third would bring the lead
  // to 1,305. Counted in bytes, the first alone would pass 1,200 and the second would be lost.
  EXPECT_EQ(reconcile_completion(sentences, json::object()), repeat("ü", 700) + ". " + repeat("ç", 400) + "?\n\n");
  // Within 4,000 characters (and under half the document) the content itself is the summary.
  const std::string long_document = repeat("ñ", 8'001);
  // Both limits are met at their edge: 4,000 is the longest content allowed, and twice that is
  // just under 8,001.
  EXPECT_EQ(reconcile_completion(long_document, json{{"content", repeat("ç", 4'000)}}), repeat("ç", 4'000) + "\n\n");
}

TEST(CompletionReconciliation, NativeChecksFromOperations) {
  // The raw string needs its own delimiter, since the text contains a parenthesis followed by a
  // quote, which would end a plain one.
  const json operations = json::parse(R"json([
    {"status":"FAILED","proposal":{"capability":"isolated_command","query":"python_test"},"result":{"error":"Ran 5 tests\nFAILED (failures=2)"}},
    {"status":"COMPLETED","proposal":{"capability":"isolated_command","query":"python_test"},"result":{"exit_code":0,"test_count_observed":5}},
    {"status":"COMPLETED","proposal":{"capability":"isolated_command","query":"node_test"},"result":{"exit_code":0,"test_count_observed":1}},
    {"status":"FAILED","proposal":{"capability":"isolated_command","query":"node_test"},"result":{"error":"# tests 3\n# fail 1"}},
    {"status":"COMPLETED","proposal":{"capability":"isolated_command","query":"cargo_test"},"result":{"exit_code":0.0,"test_count_observed":4}},
    {"status":"COMPLETED","proposal":{"capability":"dependency_fetch"},"result":{"packages":3,"lockfile":"package-lock.json"}},
    {"status":"COMPLETED","proposal":{"capability":"dependency_fetch"},"result":{"packages":1,"lockfile":"Cargo.lock","status":"CACHE_REVERIFIED_NO_DOWNLOAD"}},
    {"status":"COMPLETED","proposal":{"capability":"dependency_fetch"},"result":{"packages":2,"lockfile":"uv.lock","hosts":["pypi.org",7,"files.pythonhosted.org"]}},
    {"status":"COMPLETED","proposal":{"capability":"write_file","path":"a.md"},"result":{"readback":"MATCH"}},
    {"status":"COMPLETED","proposal":{"capability":"local_command","query":"mcp_text_stats","path":"notas.txt"},"result":{}},
    {"status":"COMPLETED","proposal":{"capability":"local_command","query":"mcp_text_stats","path":"otra.txt"},"result":{}},
    {"status":"COMPLETED","proposal":{"capability":"audio_master","path":"voz.wav"},"result":{"readback":"MISMATCH","before":{"integrated_lufs":-23,"true_peak_dbfs":-1.25},"after":{"integrated_lufs":-16.04},"verification":{"status":"VERIFIED"}}},
    {"status":"COMPLETED","proposal":{"capability":"pdf_analysis"},"result":{}},
    {"status":"FAILED","proposal":{"capability":"audio_analysis"},"result":{}}
  ])json");
  // A failure is reported as the initial diagnosis when a success of the same query follows it, as
  // for python_test; the node_test failure comes after its success and is left out. cargo_test
  // gets no line because its exit code is the float 0.0, not an integer. The host that is not a
  // string is skipped, and of two mcp_text_stats runs the first is named. Levels are rounded to
  // one decimal (-16.04 to -16.0), with a dash for a missing peak. The audio readback is a
  // MISMATCH, so it does not add to the written files, and the failed analysis is not counted.
  EXPECT_EQ(reconcile_completion("Texto.", json{{"operations", operations}, {"chat_synthesis", "Hecho."}}),
            "Hecho.\n\n"
            "\n**Comprobación nativa:**\n"
            "- Diagnóstico inicial `python_test`: 2 de 5 pruebas fallaron (evidencia conservada).\n"
            "- `node_test`: 1 de 1 prueba aprobada en Linux aislado.\n"
            "- `python_test`: 5 de 5 pruebas aprobadas en Linux aislado.\n"
            "- Dependencias de `package-lock.json`: 3 paquetes verificados con hash del archivo de bloqueo desde ; "
            "sin scripts de instalación y pruebas sin red.\n"
            "- Dependencias de `Cargo.lock`: 1 paquete verificado con hash del archivo de bloqueo (caché reverificada, "
            "sin descarga); sin scripts de instalación y pruebas sin red.\n"
            "- Dependencias de `uv.lock`: 2 paquetes verificados con hash del archivo de bloqueo desde pypi.org, "
            "files.pythonhosted.org; sin scripts de instalación y pruebas sin red.\n"
            "- 1 archivos escritos con lectura posterior y hash coincidentes.\n"
            "- MCP incorporado por stdio sobre `notas.txt` sin servidor externo.\n"
            "- Audio procesado `voz.wav`: -23.0 → -16.0 LUFS, pico -1.2 → — dBTP (VERIFIED).\n"
            "- 1 análisis técnicos de medios o PDF con mediciones reales (sin interpretación semántica).\n");
}

}  // namespace
}  // namespace kavro::response_delivery
