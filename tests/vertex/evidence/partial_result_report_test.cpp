/*
 * Checks the report that mission_partial_result_report builds when a mission stops early. The
 * reason code picks the opening text, the operations are sorted into a list of completed work and
 * a list of failures, and a fixed scope note closes the content. The tests compare the Spanish
 * text exactly, then the JSON fields around it. Operations are passed both as a JSON array and as
 * a vector of agent::Operation, and both forms must give the same kind of lines.
 */
#include "vertex/evidence/partial_result_report.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

const std::string kResourceHead =
    "# Resultado parcial de la misión\n\nLa misión llegó a su límite seguro de recursos antes de completar la "
    "verificación final. Los resultados observados se conservan.\n\n## Trabajo comprobado\n";
const std::string kProviderHead =
    "**Google dejó de responder antes del cierre.** Todo lo hecho está guardado; escribe «continúa» y retomo "
    "sin repetir nada.\n\n## Trabajo comprobado\n";
const std::string kScope =
    "\n## Alcance del resultado\nNo declaro terminado el objetivo ni invento una síntesis que no haya podido "
    "verificar. Los archivos existentes, sus recibos y los puntos de recuperación permanecen asociados a esta "
    "conversación.";

// The nested braces become JSON objects because each inner list is a pair that starts with a
// string. Every record gets the id op-1, so tests that use this helper cannot tell records apart
// by id.
json operation(std::string status, std::string capability, std::string path, std::string query, json result) {
  return {{"id", "op-1"},
          {"status", std::move(status)},
          {"proposal", {{"capability", std::move(capability)}, {"path", std::move(path)}, {"query", std::move(query)}}},
          {"result", std::move(result)}};
}

// size() counts UTF-8 bytes, not characters, so each accented letter adds two. A changed letter in
// these constants shows up here before the longer comparisons become hard to read.
TEST(PartialResultReport, FixedTextsKeepTheirSizes) {
  EXPECT_EQ(kResourceHead.size(), 191u);
  EXPECT_EQ(kProviderHead.size(), 150u);
  EXPECT_EQ(kScope.size(), 223u);
}

// With nothing to list, the completed-work heading still appears and the scope follows it
// directly; the failures heading is left out.
TEST(PartialResultReport, NoOperationsGiveTheHeadingAndTheScope) {
  const json compaction = {{"status", "SKIPPED"}};
  const json report = mission_partial_result_report("TURN_LIMIT", json::array(), 1234, 98765, compaction);
  EXPECT_EQ(report["content"], kResourceHead + kScope);
  // Comparing the dumps pins the full set of fields, since an extra or missing key changes the
  // text. Key order in the expected value does not matter, because nlohmann::json sorts object
  // keys.
  EXPECT_EQ(report.dump(),
            json({{"automatic_compaction", compaction},
                  {"content", kResourceHead + kScope},
                  {"limits", {{"dispatch_window_ms", 1800000u}, {"model_turns", 70u}, {"observed_tokens", 1200000u}}},
                  {"official_context_tokens", 98765u},
                  {"operations", json::array()},
                  {"reason", "TURN_LIMIT"},
                  {"role", "assistant"},
                  {"turn_total_tokens", 1234u},
                  {"verification", "PARTIAL_RESOURCE_CHECKPOINT"}})
                .dump());

  // A null operations value is accepted and comes back as an empty array. This reason changes the
  // opening text but not the verification code.
  const json provider = mission_partial_result_report("PROVIDER_UNAVAILABLE", json(nullptr), 0, 0, nullptr);
  EXPECT_EQ(provider["content"], kProviderHead + kScope);
  EXPECT_EQ(provider["verification"], "PARTIAL_RESOURCE_CHECKPOINT");
  EXPECT_EQ(provider["reason"], "PROVIDER_UNAVAILABLE");
  EXPECT_EQ(provider["operations"], json::array());
}

// The target of a completed line is the result's url for a web read that has one. Otherwise it is
// the path, or the query when the path is empty: the two write_file records show notas and then
// informe/resumen.md, although both carry the query notas.
TEST(PartialResultReport, LinesForDoneAndFailedWork) {
  const json operations = json::array({
      operation("COMPLETED", "web_read", "", "precio del litio", {{"url", "https://ejemplo.es/año"}}),
      operation("COMPLETED", "web_read", "", "precio del cobre", {{"text", "sin url"}}),
      operation("FAILED", "isolated_command", "", "python_test", {{"error", "2 de 5 fallaron"}}),
      operation("COMPLETED", "write_file", "", "notas", json::object()),
      operation("COMPLETED", "write_file", "informe/resumen.md", "notas", json::object()),
      operation("DENIED", "write_file", "x.md", "", nullptr),
      json::parse(R"({"status": "PENDING"})"),
  });
  const json report = mission_partial_result_report("TIME_CHECKPOINT_REQUIRED", operations, 1, 2, nullptr);
  // Statuses other than COMPLETED go to the second list, whatever their position in the input. The
  // detail after the dash is the result's error, or a fixed sentence when there is none. The last
  // record has no proposal at all, so its capability prints as an empty name instead of failing.
  EXPECT_EQ(report["content"], kResourceHead +
                                   "- web_read: https://ejemplo.es/año.\n"
                                   "- web_read: precio del cobre.\n"
                                   "- write_file: notas.\n"
                                   "- write_file: informe/resumen.md.\n"
                                   "\n## Dependencias y fallos observados\n"
                                   "- isolated_command: FAILED — 2 de 5 fallaron.\n"
                                   "- write_file: DENIED — Revisa el permiso o la evidencia registrada.\n"
                                   "- : PENDING — Revisa el permiso o la evidencia registrada.\n" +
                                   kScope);
  // The records are handed back unchanged, including the one that holds nothing but a status.
  EXPECT_EQ(report["operations"], operations);
}

// The two limits are counted separately: 30 completed records give lines f0 to f23, and the 10
// failures after them still get their own 8 lines.
TEST(PartialResultReport, AtMost24DoneAnd8FailureLines) {
  json operations = json::array();
  for (int i = 0; i < 30; ++i) operations.push_back(operation("COMPLETED", "read_file", "f" + std::to_string(i), "", nullptr));
  for (int i = 0; i < 10; ++i) operations.push_back(operation("FAILED", "search", "", "q" + std::to_string(i), nullptr));
  const std::string content = mission_partial_result_report("RESOURCE_ENVELOPE_REACHED", operations, 0, 0, nullptr)["content"];
  EXPECT_NE(content.find("- read_file: f23.\n"), std::string::npos);
  EXPECT_EQ(content.find("- read_file: f24."), std::string::npos);
  std::size_t failures = 0;
  // Restarting one byte past the last match finds the next failure line; restarting at the match
  // itself would loop forever.
  for (std::size_t at = content.find(": FAILED — "); at != std::string::npos; at = content.find(": FAILED — ", at + 1)) ++failures;
  EXPECT_EQ(failures, 8u);
}

// Here the status is an enum, and the report must print its text form, as in REVOKED. The second
// record is a copy that differs in id and status alone, so the change of list comes from the
// status.
TEST(PartialResultReport, FromJournalRecords) {
  agent::Operation done;
  done.id = "op-7";
  done.status = records::OperationStatus::COMPLETED;
  done.proposal.capability = "report";
  done.proposal.path = "informe-ñ.md";
  agent::Operation refused = done;
  refused.id = "op-8";
  refused.status = records::OperationStatus::REVOKED;
  const std::vector<agent::Operation> operations = {done, refused};
  const json report = mission_partial_result_report("DOCUMENT_STREAM_INTERRUPTED", operations, 3, 4, nullptr);
  EXPECT_EQ(report["content"], kResourceHead + "- report: informe-ñ.md.\n\n## Dependencias y fallos observados\n"
                                               "- report: REVOKED — Revisa el permiso o la evidencia registrada.\n" + kScope);
  // This must be an ASSERT: report is const, and indexing a const JSON array past its end is
  // undefined behaviour, not a test failure.
  ASSERT_EQ(report["operations"].size(), 2u);
  EXPECT_EQ(report["operations"][0]["id"], "op-7");
  EXPECT_EQ(report["operations"][1]["proposal"]["path"], "informe-ñ.md");
}

}  // namespace
}  // namespace kavro::vertex
