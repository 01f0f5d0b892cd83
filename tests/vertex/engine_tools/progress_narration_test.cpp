// The public sentence of each operation: intent before it exists, a request while it waits,
// what failed, and what a completed record shows, never more.
#include "vertex/engine_tools/progress_narration.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Checks the Spanish sentence shown to the user for an operation, in one table that runs from
// proposal to final record. Each row gives a proposal, perhaps a record, and the exact sentence
// that vertex_progress_narration must return. With no record the sentence states an intent; with
// one, its status selects a request for approval, a failure or a result, and the details come from
// the result and the diff. Several rows feed partial or badly typed results, for which the
// sentence must leave out or replace what it cannot show.
const std::string kRedirect = "https://vertexaisearch.cloud.google.com/grounding-api-redirect/AbC";

// Builds a record around a proposal. Result and diff are optional because a pending or denied
// operation has neither; a null result must still give a complete sentence.
agent::Operation narrated_operation(const agent::Proposal& proposal, std::string status, json result = nullptr,
                              std::string diff = "") {
  agent::Operation operation;
  operation.id = "op-1-0";
  operation.proposal = proposal;
  operation.status = records::OperationStatusText::from_text(status);
  // Results may hold values of the wrong type. An error of 7 is not text, so the sentence says
  // that the site did not respond, and a number in the list of hosts is skipped.
  operation.result = std::move(result);
  // The diff decides the verb of a completed write. Its --- and +++ header lines are not counted:
  // two added lines and none removed read as a creation with +2, while one of each reads as an
  // edit with +1 −1. A digest, when present, is shortened to its first 12 characters.
  operation.diff = std::move(diff);
  return operation;
}

// One row of the table. The proposal is given apart from the record because the narration must
// also work before there is a record; where a row has both, they describe the same action.
struct NarrationCase {
  std::string name;
  agent::Proposal proposal;
  // Empty means that the operation does not exist yet, and the narration then receives a null
  // pointer.
  std::optional<agent::Operation> operation;
  // Compared as a whole, so punctuation, singular and plural forms and number formats are part of
  // the contract.
  std::string sentence;
};

// Rows with completed records also fix the counting. The text "a\nb\n" has 2 lines, since the
// final line break does not open a third; 2,047 bytes is 1 KB, rounded down; and one entry, test
// or package takes the singular. Zero observed tests with exit code 0 is reported as no evidence,
// not as an approved suite.
TEST(ProgressNarration, SentencesFollowTheRecord) {
  // The full redirect link is replaced by "esta fuente", since it tells the reader nothing about
  // the page. Its first 62 characters stop just before the slash that follows the redirect path,
  // and that shorter link is shown as written. Once the record holds the page's own url, the
  // sentence shows that instead.
  const agent::Proposal web{"web_read", "", "", kRedirect};
  // Measures are printed with one decimal, so -14 becomes -14.0 and -1.04 becomes -1.0. The
  // loudness before mastering is absent from the record and must appear as a dash, not as zero.
  const agent::Proposal master{"audio_master", "out.wav", "", "take.wav"};
  // The failure counts are read out of the error text, in two formats. "Ran 5 tests" with
  // "failures=2" gives 2 of 5, and "# tests 1" with "# fail 1" gives 1 of 1, in the singular.
  const agent::Proposal suite{"isolated_command", "", "", "python_test"};
  // Expected when a failed run gives no usable count: either the text has no numbers, as with
  // "Killed", or it reports zero failures, which cannot explain a failed run. A missing Rust
  // package has its own sentence and does not end here.
  const std::string kGenericRunFailure =
      "La ejecución encontró un fallo. Revisaré las aserciones o el motivo de interrupción antes de proponer una "
      "corrección; el diagnóstico completo queda en el recibo desplegable.";
  // Without a record, the file name picks the reason for reading. README.MD counts as instructions
  // whatever its case, test_x.py is taken as a test before its extension can make it code, a bare
  // .json is configuration, and x.mj falls through to a plain document. An intent shows the whole
  // path, src/main.c, but a request for approval shows just main.c. A denied write repeats the
  // intent. In the MCP report, a word count of -1 is passed over and 120 is found two levels
  // deeper; with no counts, both figures are left out.
  const std::vector<NarrationCase> cases = {
      {"redirect link hidden", web, std::nullopt,
       "Leeré esta fuente para contrastar sus afirmaciones con la evidencia disponible: esta fuente."},
      {"62 characters of the prefix shown",
       {"web_read", "", "", kRedirect.substr(0, 62)},
       std::nullopt,
       "Leeré esta fuente para contrastar sus afirmaciones con la evidencia disponible: " + kRedirect.substr(0, 62) +
           "."},
      {"observed read shows the page address", web,
       narrated_operation(web, "COMPLETED", json{{"url", "https://example.org/a"}}), "Leí https://example.org/a."},
      {"empty path has no colon",
       {"list_files", "", "", ""},
       std::nullopt,
       "Inventariaré la carpeta autorizada para localizar el proyecto y elegir solo los archivos relevantes."},
      {"README in capitals is instructions",
       {"read_file", "docs/README.MD", "", ""},
       std::nullopt,
       "Leeré las instrucciones para fijar los criterios de aceptación antes de evaluar el código: docs/README.MD."},
      {"test file before implementation",
       {"read_file", "test_x.py", "", ""},
       std::nullopt,
       "Revisaré las aserciones para identificar el comportamiento esperado y conservar las comprobaciones al "
       "corregir: test_x.py."},
      {"rust source is implementation",
       {"read_file", "a.rs", "", ""},
       std::nullopt,
       "Examinaré la implementación para localizar la causa del problema y preparar un cambio acotado: a.rs."},
      {"csv is data",
       {"read_file", "data.csv", "", ""},
       std::nullopt,
       "Leeré los datos de entrada para apoyar las tablas y gráficas en valores observados: data.csv."},
      {"bare .json is configuration",
       {"read_file", ".json", "", ""},
       std::nullopt,
       "Revisaré la configuración para separar los errores de estructura de los defectos de ejecución: .json."},
      {".mj is a document",
       {"read_file", "x.mj", "", ""},
       std::nullopt,
       "Leeré el documento para incorporar al análisis la información pertinente al objetivo: x.mj."},
      {"text document in capitals",
       {"write_file", "notas.TXT", "x", ""},
       std::nullopt,
       "Guardaré este documento con los resultados observados y comprobaré su escritura: notas.TXT."},
      {"denied gets the intent",
       {"write_file", "src/main.c", "x", ""},
       narrated_operation({"write_file", "src/main.c", "x", ""}, "DENIED"),
       "Aplicaré el cambio propuesto tras comprobar permisos y conflictos; después contrastaré su efecto con las "
       "pruebas: src/main.c."},
      {"pending asks for approval by file name",
       {"write_file", "src/main.c", "x", ""},
       narrated_operation({"write_file", "src/main.c", "x", ""}, "PENDING"),
       "Pedí tu autorización para escribir · main.c. No se ejecuta hasta que respondas."},
      {"pending isolated run names the profile",
       {"isolated_command", "", "", ""},
       narrated_operation({"isolated_command", "", "", ""}, "PENDING"),
       "Pedí tu autorización para ejecutar el perfil aislado. No se ejecuta hasta que respondas."},
      {"pending unknown capability spaced",
       {"inspect_project", "", "", ""},
       narrated_operation({"inspect_project", "", "", ""}, "PENDING"),
       "Pedí tu autorización para inspect project. No se ejecuta hasta que respondas."},
      {"failed read says why", web, narrated_operation(web, "FAILED", json{{"error", "HTTP 404"}}),
       "No pude leer esta fuente (HTTP 404). Sigo con otra."},
      {"failed read without a reason", web, narrated_operation(web, "FAILED", json{{"error", 7}}),
       "No pude leer esta fuente (el sitio no respondió). Sigo con otra."},
      {"write that only adds lines is a creation",
       {"write_file", "a/b.txt", "x", ""},
       narrated_operation({"write_file", "a/b.txt", "x", ""}, "COMPLETED", json{{"sha256", "0123456789abcdef"}},
                    "--- b.txt\n+++ b.txt\n+one\n+two"),
       "Creé b.txt · +2 · SHA-256 0123456789ab…."},
      {"edit counts both sides",
       {"write_file", "b.txt", "x", ""},
       narrated_operation({"write_file", "b.txt", "x", ""}, "COMPLETED", nullptr, "--- b.txt\n+++ b.txt\n-old\n+new"),
       "Edité b.txt · +1 −1."},
      {"read counts lines",
       {"read_file", "n.md", "", ""},
       narrated_operation({"read_file", "n.md", "", ""}, "COMPLETED", json{{"text", "a\nb\n"}}),
       "Leí n.md · 2 líneas."},
      {"listing counts entries",
       {"list_files", "", "", ""},
       narrated_operation({"list_files", "", "", ""}, "COMPLETED", json{{"entries", json::array({"a"})}}),
       "Listé la carpeta · 1 entrada."},
      {"missing measure is a dash", master,
       narrated_operation(master, "COMPLETED",
                    json{{"after", {{"integrated_lufs", -14}, {"true_peak_dbfs", -1.04}}},
                         {"before", {{"true_peak_dbfs", 0.5}}},
                         {"bytes", 2048},
                         {"target", {{"integrated_lufs", -14.0}, {"true_peak_ceiling_dbtp", -1}}},
                         {"verification", {{"status", "TARGET_MET_MEASURED"}}}}),
       "Generé out.wav (2048 bytes): sonoridad — → -14.0 LUFS y pico verdadero 0.5 → -1.0 dBTP (objetivo -14.0 LUFS, "
       "techo -1.0 dBTP). Verificación: objetivo alcanzado y medido. El original no cambió."},
      {"download rounds kilobytes down",
       {"dependency_fetch", "", "", "npm"},
       narrated_operation({"dependency_fetch", "", "", "npm"}, "COMPLETED",
                    json{{"downloaded_bytes", 2047}, {"hosts", {"registry.npmjs.org", 3}}, {"packages", 1}}),
       "Descargué 1 paquete (1 KB) desde registry.npmjs.org; cada hash coincide con el archivo de bloqueo. No se "
       "ejecutó ningún script de instalación y las pruebas seguirán sin red."},
      {"suite without tests is not a pass",
       {"isolated_command", "", "", "python_test"},
       narrated_operation({"isolated_command", "", "", "python_test"}, "COMPLETED",
                    json{{"exit_code", 0}, {"test_count_observed", 0}}),
       "El proceso terminó sin pruebas observadas; no lo cuento como suite aprobada."},
      {"one passing test",
       {"isolated_command", "", "", "python_test"},
       narrated_operation({"isolated_command", "", "", "python_test"}, "COMPLETED",
                    json{{"exit_code", 0}, {"test_count_observed", 1}}),
       "Ejecuté python_test en Linux aislado · 1/1 prueba aprobada."},
      {"scene list skips items without seconds",
       {"video_probe_temporal", "v.mp4", "", ""},
       narrated_operation({"video_probe_temporal", "v.mp4", "", ""}, "COMPLETED",
                    json{{"measurements",
                          {{"black_intervals_observed", 1},
                           {"scene_events", {{{"seconds", 12.5}}, {{"frame", 3}}}},
                           {"scene_events_observed", 2}}}}),
       "Analicé v.mp4 por tiempo: 2 cambios de escena (12.5 s) y 1 tramo negro. Sin interpretación semántica ni "
       "transcripción."},
      {"failing suite gives its counts", suite,
       narrated_operation(suite, "FAILED", json{{"error", "Ran 5 tests\nFAILED (failures=2)"}}),
       "La suite se ejecutó en Linux aislado: 2 de 5 pruebas fallaron. Es el diagnóstico de partida, no un resultado "
       "aprobado; revisaré las aserciones fallidas antes de corregir. El detalle completo queda en el recibo."},
      {"one failure of one test", suite, narrated_operation(suite, "FAILED", json{{"error", "# tests 1\n# fail 1"}}),
       "La suite se ejecutó en Linux aislado: 1 de 1 prueba falló. Es el diagnóstico de partida, no un resultado "
       "aprobado; revisaré las aserciones fallidas antes de corregir. El detalle completo queda en el recibo."},
      {"no failures counted is a generic failure", suite,
       narrated_operation(suite, "FAILED", json{{"error", "Ran 5 tests\nFAILED (failures=0)"}}), kGenericRunFailure},
      {"no counts is a generic failure", suite, narrated_operation(suite, "FAILED", json{{"error", "Killed"}}),
       kGenericRunFailure},
      {"mcp report finds its words deep in the wire",
       {"isolated_command", "notes.md", "", "mcp_text_stats"},
       narrated_operation({"isolated_command", "notes.md", "", "mcp_text_stats"}, "COMPLETED",
                    json{{"mcp",
                          {{"source", {{"bytes", 812}}},
                           {"wire", {{"a", {{"words", -1}}}, {"b", {{"c", {{"words", 120}}}}}}}}}}),
       "El proveedor MCP incorporado respondió por stdio en Linux aislado: 812 bytes analizados, 120 palabras. No "
       "intervino ningún servidor externo."},
      {"mcp report without counts",
       {"isolated_command", "notes.md", "", "mcp_text_stats"},
       narrated_operation({"isolated_command", "notes.md", "", "mcp_text_stats"}, "COMPLETED", json{{"mcp", {{"wire", 5}}}}),
       "El proveedor MCP incorporado respondió por stdio en Linux aislado. No intervino ningún servidor externo."},
      {"rust without its registry",
       {"isolated_command", "", "", "cargo_test"},
       narrated_operation({"isolated_command", "", "", "cargo_test"}, "FAILED",
                    json{{"error", "error: no matching package named `serde` found"}}),
       "El proyecto Rust necesita dependencias externas y el perfil aislado no tiene red ni registro de paquetes. No "
       "las instalo por mi cuenta; queda como bloqueo real y conservo el diagnóstico en el recibo."},
  };
  for (const auto& c : cases) {
    // The pointer refers to the record inside the table row, which outlives the call. The row's
    // name is printed on failure, because many sentences differ by a few words.
    EXPECT_EQ(vertex_progress_narration(c.proposal, c.operation ? &*c.operation : nullptr), c.sentence) << c.name;
  }
}

}  // namespace
}  // namespace kavro::vertex
