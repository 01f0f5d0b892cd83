// The pure pieces of the turn: the thinking level of a round, the local context estimate, the
// receipts of a partial synthesis and the partial-document notice.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vertex/engine/agent_turn.hpp"
#include "vertex/engine/checkpoint_synthesis.hpp"
#include "vertex/engine/context_count.hpp"
#include "vertex/engine/report_artifact.hpp"
#include "vertex/engine/turn_outcomes.hpp"
#include "vertex/evidence/tool_result_excerpts.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// The piece is repeated whole, so a two-byte character such as "é" is never split, and the count
// is in pieces rather than bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(RoundThinkingTest, LowersAfterTheFirstRoundUnlessResearching) {
  struct Case {
    const char* level;
    std::uint32_t round;
    bool research;
    const char* sent;
  };
  // Round 0 keeps the level as given. From round 1 a turn without research moves toward the
  // middle: HIGH drops to MEDIUM, but MINIMAL rises to LOW, so the change is not purely downward.
  // Research keeps the level at later rounds too, and an unknown level such as "odd" becomes LOW
  // at round 2.
  const Case cases[] = {
      {"HIGH", 0, false, "HIGH"},      {"HIGH", 1, false, "MEDIUM"},  {"HIGH", 5, true, "HIGH"},
      {"MEDIUM", 3, false, "MEDIUM"},  {"LOW", 1, false, "LOW"},      {"MINIMAL", 0, false, "MINIMAL"},
      {"MINIMAL", 1, false, "LOW"},    {"MINIMAL", 1, true, "MINIMAL"}, {"odd", 2, false, "LOW"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_thinking_level(c.level, c.round, c.research), c.sent) << c.level << " " << c.round;
  }
}

// Builds one user message whose serialized JSON is exactly `bytes` long. `bytes` must be at least
// the length of the empty message, or the unsigned subtraction below wraps around.
json text_contents_of_bytes(std::size_t bytes) {
  auto contents = [](std::string text) {
    return json::array({json{{"role", "user"}, {"parts", {{{"text", std::move(text)}}}}}});
  };
  // The message with an empty text serializes to 39 bytes, so 99'999 bytes need 99'960 letters.
  // The letter 'a' takes one byte and no JSON escape, which keeps the sum exact.
  const std::size_t around = contents("").dump().size();
  return contents(std::string(bytes - around, 'a'));
}

TEST(ContextEstimateTest, SmallContentsWithoutFilesAreMeasuredLocally) {
  // Checks the helper itself first, because the limit tested next lies a single byte away: 99'999
  // bytes count as small, 100'000 do not.
  EXPECT_EQ(text_contents_of_bytes(99'999).dump().size(), 99'999u);
  const auto at_limit = contents_json_without_file_data(text_contents_of_bytes(99'999));
  EXPECT_EQ(at_limit.bytes, 99'999u);
  EXPECT_TRUE(at_limit.small_without_files);
  EXPECT_FALSE(contents_json_without_file_data(text_contents_of_bytes(100'000)).small_without_files);

  // Both spellings of the file key must be recognised. At about 100 bytes the contents are far
  // under the size limit, so only the file part can make the answer false.
  for (const char* key : {"fileData", "file_data"}) {
    json contents = text_contents_of_bytes(100);
    contents[0]["parts"].push_back(json{{key, {{"fileUri", "gs://b/x.png"}, {"mimeType", "image/png"}}}});
    EXPECT_FALSE(contents_json_without_file_data(contents).small_without_files) << key;
  }
}

// Sets both a path and a query on each operation, so a receipt's target shows which of the two is
// preferred: the failed receipt below expects "q".
agent::Operation operation(std::string id, std::string status, std::string capability, json result) {
  agent::Operation op;
  op.id = std::move(id);
  op.status = records::OperationStatusText::from_text(status);
  op.proposal.capability = std::move(capability);
  op.proposal.path = "src/a.txt";
  op.proposal.query = "q";
  op.result = std::move(result);
  return op;
}

TEST(FinalizationReceiptsTest, NewestCompletedFirstAndOldestFailuresBounded) {
  std::vector<agent::Operation> operations;
  // Operations go in oldest first. Of the 20 completed ones 12 are kept, newest first, which gives
  // op-19 down to op-8.
  for (int i = 0; i < 20; ++i) {
    operations.push_back(operation("op-" + std::to_string(i), "COMPLETED", "read_file", json{{"text", "t"}}));
  }
  for (int i = 0; i < 10; ++i) {
    operations.push_back(operation("bad-" + std::to_string(i), "FAILED", "write_file", json{{"error", "No"}}));
  }
  // A pending operation is no receipt: although it is the newest, the first observed entry must
  // still be op-19.
  operations.push_back(operation("wait", "PENDING", "write_file", nullptr));
  const json receipts = finalization_receipts("objetivo", operations);
  ASSERT_EQ(receipts["observed"].size(), 12u);
  EXPECT_EQ(receipts["observed"][0]["operation_id"], "op-19");
  EXPECT_EQ(receipts["observed"][11]["operation_id"], "op-8");
  ASSERT_EQ(receipts["failed"].size(), 8u);
  EXPECT_EQ(receipts["failed"][0], (json{{"capability", "write_file"}, {"error", "No"}, {"target", "q"}}));
  EXPECT_EQ(receipts["objective"], "objetivo");
}

TEST(FinalizationReceiptsTest, ResultTextIsCutByCharactersAndMarked) {
  const std::string long_text = repeat("é", 4'001);
  // The text has 4'001 characters but 8'002 bytes. The cut keeps 4'000 characters, that is 8'000
  // bytes, so a limit counted in bytes would fail here.
  const json receipts = finalization_receipts(
      "o", {operation("a", "COMPLETED", "web_read", json{{"text", long_text}, {"url", "https://x.example/"}}),
            operation("b", "COMPLETED", "list_files", json{{"entries", json::array()}}),
            operation("c", "FAILED", "web_read", json("no object"))});
  // Observed receipts run newest first, so "b" is at index 0 and "a" at index 1.
  const json& cut = receipts["observed"][1]["result"];
  EXPECT_EQ(cut["text"], repeat("é", 4'000));
  EXPECT_EQ(cut["model_coverage"], "BOUNDED_FINALIZATION_EXCERPT");
  EXPECT_EQ(cut["url"], "https://x.example/");
  // A result without a long text passes through unchanged and gets no coverage mark.
  EXPECT_EQ(receipts["observed"][0]["result"], (json{{"entries", json::array()}}));
  // The failed operation's result is a plain string, not an object with an "error" field, so the
  // receipt carries a null error.
  EXPECT_EQ(receipts["failed"][0]["error"], nullptr);
}

TEST(PartialDocumentNoticeTest, CarriesTheOpenTextUnderItsHeading) {
  const json report{{"content", "# Resultado parcial de la misión"}, {"reason", "TURN_LIMIT"}};
  // With no open text there is nothing to announce, and the report comes back untouched.
  EXPECT_EQ(partial_document_notice(report, ""), report);
  const json noticed = partial_document_notice(report, "año 1\n");
  EXPECT_EQ(noticed["content"], "# Documento parcial — verificación pendiente\n\naño 1\n");
  // Counts characters, not bytes: "año 1\n" is 6 characters in 7 bytes. The report's other fields,
  // such as the reason, survive the replaced content.
  EXPECT_EQ(noticed["unfinished_document_characters"], 6);
  EXPECT_EQ(noticed["reason"], "TURN_LIMIT");
}

TEST(ReportTextTest, AHeadingIsPutOnTopOfTheReport) {
  struct Case {
    std::string content;
    std::string report;
  };
  // These two lengths sit on either side of the boundary: a heading after 499 characters is still
  // lifted to the top, while after 500 it stays in place and the default heading is put above the
  // text.
  const std::string early = repeat("é", 499);
  const std::string late = repeat("é", 500);
  // Text before an early heading is trimmed and moved below it, ahead of the rest of the body. If
  // nothing follows the heading, the moved text still ends with a blank line. A code fence around
  // the whole report is removed before the heading is looked for.
  const Case cases[] = {
      {"# Mercado\n\nDatos.", "# Mercado\n\nDatos."},
      {"  Resumen breve.  \n# Hallazgos\nUno.\nDos.", "# Hallazgos\n\nResumen breve.\n\nUno.\nDos."},
      {"Intro\n# Solo título", "# Solo título\n\nIntro\n\n"},
      {early + "\n# H\nR", "# H\n\n" + early + "\n\nR"},
      {late + "\n# H\nR", "# Informe de investigación\n\n" + late + "\n# H\nR"},
      {"Sin títulos.", "# Informe de investigación\n\nSin títulos."},
      {"```markdown\n# Informe\n\nCuerpo del informe con datos.\n```", "# Informe\n\nCuerpo del informe con datos."},
  };
  for (const auto& c : cases) EXPECT_EQ(report_text_from_content(c.content), c.report) << c.content;
}

}  // namespace
}  // namespace kavro::vertex
