// The plan entry of an operation, the bounded receipt of a page read and the compact result
// records the model gets back: character limits counted in scalars, digests over the whole text.
#include "vertex/engine_tools/operation_records.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Checks how an operation is condensed for the plan and for the model: a short line with a public
// status, a bounded page receipt, a digested result record and an inspection receipt. Most tests
// sit on a limit, with one input that just fits and one a single character longer, so that an
// off-by-one shows. Texts are built from a two-byte letter, which makes counting bytes instead of
// characters fail. Digests are compared with the uncut serialised text, so a cut excerpt can still
// be matched to its full result.
agent::Operation operation_of(agent::Proposal proposal, std::string status, json result = nullptr) {
  agent::Operation operation;
  operation.id = "op-1-0";
  operation.proposal = std::move(proposal);
  operation.status = records::OperationStatusText::from_text(status);
  operation.result = std::move(result);
  return operation;
}

// `count` two-byte letters.
std::string letters(std::size_t count) {
  std::string text;
  // In UTF-8 this letter takes two bytes, so 8,000 of them are 16,000 bytes; a limit applied to
  // bytes would keep half the expected letters.
  for (std::size_t i = 0; i < count; ++i) text += "ñ";
  return text;
}

TEST(OperationRecords, SummaryLinesNameTheActionAndItsStatus) {
  struct Case {
    agent::Operation operation;
    std::string text;
    std::string status;
  };
  const std::vector<Case> cases = {
      {operation_of({"search", "", "", std::string(80, 'q')}, "COMPLETED"),
       "Buscar «" + std::string(60, 'q') + "» en el proyecto", "completed"},
      {operation_of({"web_read", "", "", "https://www.a.org/x"}, "PENDING", json{{"title", "   "}}), "Leer a.org",
       "waiting"},
      {operation_of({"web_read", "", "", "https://q.org"}, "DISPATCHED",
                    json{{"title", " " + letters(80) + " "}, {"url", "https://www.b.org/p"}}),
       "Leer b.org · " + letters(70), "running"},
      {operation_of({"list_files", "", "", ""}, "CANCELLED"), "Inventariar la carpeta", "failed"},
      {operation_of({"isolated_command", "tests/run.sh", "", ""}, "REVERTED"), "Ejecutar run.sh", "running"},
      {operation_of({"export_docx", "out/informe.docx", "", ""}, "DENIED"), "Exportar informe.docx", "failed"},
      {operation_of({"audio_analysis", "", "", "media/take.wav"}, "FAILED"), "audio analysis take.wav", "failed"},
      {operation_of({"write_file", "client_secret.txt", "", ""}, "COMPLETED"), "write file", "completed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(operation_summary_lines(c.operation), (json{{"status", c.status}, {"text", c.text}}))
        << c.operation.proposal.capability;
  }
}

TEST(OperationRecords, SourceReceiptBoundsThePageText) {
  // Exactly 8,000 characters still counts as the full text; the limit is inclusive. Other fields,
  // such as url, pass through.
  const json exact = source_excerpt_receipt(json{{"text", letters(8'000)}, {"url", "u"}});
  EXPECT_EQ(exact["model_coverage"], "FULL_RETRIEVED_TEXT");
  EXPECT_EQ(exact["available_characters"], 8'000);
  EXPECT_EQ(exact["provided_end"], 8'000);
  EXPECT_EQ(exact["url"], "u");

  // One character over the limit: the text stops at 8,000, but available_characters keeps the real
  // 8,001, so a reader knows there is more to ask for.
  const json longer = source_excerpt_receipt(json{{"text", letters(8'001)}});
  EXPECT_EQ(longer["text"], letters(8'000));
  EXPECT_EQ(longer["provided_start"], 0);
  EXPECT_EQ(longer["provided_end"], 8'000);
  EXPECT_EQ(longer["available_characters"], 8'001);
  EXPECT_EQ(longer["model_coverage"], "EXCERPT_USE_KAVRO_SOURCE_FOR_OTHER_RANGES");

  // Without a text field nothing is added, and an error or null result comes back unchanged.
  EXPECT_EQ(source_excerpt_receipt(json{{"error", "x"}}), (json{{"error", "x"}}));
  EXPECT_EQ(source_excerpt_receipt(nullptr), json(nullptr));
}

TEST(OperationRecords, ResultRecordsDigestTheWholeTextAndExcerptSixThousandCharacters) {
  // A JSON string of n letters serialises to n + 2 characters (its quotes).
  const json exact = operation_result_record(json{{"id", "op-1"},
                                                  {"proposal", {{"capability", "read_file"}}},
                                                  {"result", letters(5'998)},
                                                  {"status", "COMPLETED"}});
  // 5,998 letters plus two quotes make 6,000 characters, which just fits.
  EXPECT_EQ(exact["coverage"], "FULL_SERIALIZED_RESULT");
  EXPECT_EQ(exact["result_excerpt"], "\"" + letters(5'998) + "\"");

  // One letter more gives 6,001 characters, so the excerpt loses its closing quote and is no
  // longer valid JSON by itself. The digest still covers the quote.
  const std::string whole = "\"" + letters(5'999) + "\"";
  const json bounded = operation_result_record(json{
      {"id", "op-2"}, {"proposal", {{"capability", "read_file"}}}, {"result", letters(5'999)}, {"status", "FAILED"}});
  EXPECT_EQ(bounded["coverage"], "BOUNDED_EXCERPT");
  EXPECT_EQ(bounded["result_excerpt"], "\"" + letters(5'999));
  EXPECT_EQ(bounded["result_sha256"], common::sha256_hex(whole));
  EXPECT_EQ(bounded["operation_id"], "op-2");
  EXPECT_EQ(bounded["status"], "FAILED");

  // A missing result is treated as JSON null: the excerpt and the digest use the four-letter text
  // null, and a missing proposal gives a null capability.
  const json without_result = operation_result_record(json{{"id", "op-3"}, {"status", "PENDING"}});
  EXPECT_EQ(without_result["result_excerpt"], "null");
  EXPECT_EQ(without_result["result_sha256"], common::sha256_hex("null"));
  EXPECT_EQ(without_result["capability"], nullptr);
  EXPECT_EQ(without_result.begin().key(), "capability");

  // A long page goes through its receipt, whose text alone exceeds the excerpt.
  const json page = operation_result_record(
      json{{"id", "op-4"}, {"proposal", {{"capability", "web_read"}}}, {"result", {{"text", letters(9'000)}}}});
  EXPECT_EQ(page["coverage"], "BOUNDED_EXCERPT");
  // The receipt's keys are serialised in alphabetical order, so available_characters comes before
  // the long text and survives the cut at 6,000. It reports 9,000, the length before the receipt
  // cut the page to 8,000.
  EXPECT_NE(page["result_excerpt"].get<std::string>().find("\"available_characters\":9000"), std::string::npos);
}

TEST(OperationRecords, ProjectInspectionIsCutAtTenThousandCharacters) {
  // A JSON string of n letters serialises to n + 2 characters.
  const json whole = inspect_project_receipt(json(letters(9'998)));
  EXPECT_EQ(whole["result_excerpt"], "\"" + letters(9'998) + "\"");
  // 9,999 letters serialise to 10,001 characters, so only the closing quote is dropped. The
  // coverage label is the same as for an inspection that fits whole.
  const json cut = inspect_project_receipt(json(letters(9'999)));
  EXPECT_EQ(cut["result_excerpt"], "\"" + letters(9'999));
  EXPECT_EQ(cut["result_sha256"], common::sha256_hex("\"" + letters(9'999) + "\""));
  EXPECT_EQ(cut["coverage"], "BOUNDED_NATIVE_RECEIPT_EXCERPT");
  const json missing = inspect_project_receipt(nullptr);
  EXPECT_EQ(missing["result_excerpt"], "null");
  EXPECT_EQ(missing["result_sha256"], common::sha256_hex("null"));
}

TEST(OperationRecords, MissionOperationsAreItsStagesAndRetries) {
  agent::Mission mission;
  mission.steps.push_back(agent::MissionStep{.id = "a", .dependencies = {}, .proposal = {}, .operation = "op-1"});
  mission.steps.push_back(agent::MissionStep{.id = "b", .dependencies = {}, .proposal = {}, .operation = std::nullopt});
  // Step a now points to op-1, while op-0 is found just in the attempts list; both must count as
  // its own. Step b has no operation yet and must match nothing.
  mission.attempts["a"] = {"op-0"};
  EXPECT_TRUE(operation_belongs_to_mission(mission, json{{"id", "op-1"}}));
  EXPECT_TRUE(operation_belongs_to_mission(mission, json{{"id", "op-0"}}));
  EXPECT_FALSE(operation_belongs_to_mission(mission, json{{"id", "op-2"}}));
  // An id that is not a string is answered with false, not with an exception.
  EXPECT_FALSE(operation_belongs_to_mission(mission, json{{"id", 1}}));
}

}  // namespace
}  // namespace kavro::vertex
