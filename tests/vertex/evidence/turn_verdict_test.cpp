/*
 * Drives verify_turn_completion, which edits the turn's message in place and may write a document
 * to disk. Partial turns first get a notice, then identifiers and math in the text are made plain,
 * and then a document may be delivered from a report operation, the artifact text or the content.
 * Waiting turns stop after the rewriting. A delivery adds presentation and, unless an office
 * export already is the document, a generated_artifact with the hash of the text. A failed write
 * comes back as an error string while the rewritten text stays in the message.
 */
#include "vertex/evidence/turn_verdict.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "support/temp_dir.hpp"

namespace kavro::vertex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Repeats whole pieces, so times counts characters when the piece is one character: repeat("ñ",
// 199) is 199 characters but 398 bytes. The limits tested below depend on that difference.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

const std::string kHead(kPartialNoticeHead);
const std::string kOffer(kPartialClosingOffer);

// Gives each test its own private directory inside a temporary one. The path is made canonical
// before use, so paths built from it contain no symbolic links. verify() fixes the chat identifier
// to chat-1; a test that needs another one calls verify_turn_completion itself.
class TurnVerdict : public ::testing::Test {
 protected:
  void SetUp() override {
    private_ = fs::canonical(dir_.path()) / "private-r8";
    fs::create_directory(private_);
  }
  std::expected<void, std::string> verify(json& message, std::string_view objective = "Hazlo") {
    return verify_turn_completion(message, objective, "chat-1", private_);
  }
  fs::path reports() const { return private_ / "reports"; }

  kavro::testing::TempDir dir_;
  fs::path private_;
};

// Builds a finished operation as the message carries it. Elements of a braced list are evaluated
// left to right, so the id reads capability before the proposal moves it away; putting proposal
// first would leave the id as a bare "op-". Operations with the same capability share an id.
json completed(std::string capability, std::string path = "", json result = json::object(), std::string query = "") {
  return {{"id", "op-" + capability},
          {"status", "COMPLETED"},
          {"proposal", {{"capability", std::move(capability)}, {"path", std::move(path)}, {"query", std::move(query)}}},
          {"result", std::move(result)}};
}

TEST_F(TurnVerdict, APartialNoticeListsWhatStaysUnprovenAndWhatWasObserved) {
  // Eleven entries become eight notice lines. The FAILED entry is reworded as a sentence, the
  // waiting mission and the number 42 do not appear, the plain points get a capital letter and a
  // full stop or line end as shown below, and point 10 is left off.
  json outstanding = json::array({"operación 1 (read_file a.txt) sigue FAILED: sin permiso",
                                  "misión dependiente mission-9 sigue WAITING", 42});
  for (int i = 3; i <= 10; ++i) outstanding.push_back("punto pendiente " + std::to_string(i));
  // A test run is listed when its exit_code is the integer 0 and its test count is above zero: the
  // runs with 3 and 2 tests pass, while the one with 0.0 and the one with 0 tests are left out, as
  // is the FAILED report. Without a query the line is labelled Perfil aislado. Test lines come
  // before file lines, although a file was written first.
  const json operations = json::array({
      completed("write_file", "informe/año.md"),
      completed("isolated_command", "", {{"exit_code", 0}, {"test_count_observed", 3}}, "python_test"),
      completed("isolated_command", "", {{"exit_code", 0}, {"test_count_observed", 2}}),
      completed("isolated_command", "", {{"exit_code", 0.0}, {"test_count_observed", 4}}, "node_test"),
      completed("isolated_command", "", {{"exit_code", 0}, {"test_count_observed", 0}}, "cargo_test"),
      completed("export_pdf", "salida.pdf"),
      json{{"status", "FAILED"}, {"proposal", {{"capability", "report"}, {"path", "x.md"}}}},
  });
  const std::string notice = kHead +
                             "- `read_file` sobre `a.txt` falló: sin permiso.\n"
                             "- Punto pendiente 3\n- Punto pendiente 4\n- Punto pendiente 5\n- Punto pendiente 6\n"
                             "- Punto pendiente 7\n- Punto pendiente 8\n- Punto pendiente 9\n";
  // 201 characters as written but 199 once trimmed, which is under 200, so the notice and the
  // observed work replace the answer. Counting bytes (400) or the untrimmed text would have kept
  // it.
  const std::string short_answer = " " + repeat("ñ", 199) + "\n";
  json message = {{"verification", "PARTIAL_BLOCKED_BY_OBSERVED_EXECUTION"},
                  {"content", short_answer},
                  {"outstanding_evidence", outstanding},
                  {"operations", operations}};
  ASSERT_TRUE(verify(message).has_value());
  const std::string expected = notice + "\n\n" +
                               "- python_test: 3 pruebas ejecutadas y aprobadas.\n"
                               "- Perfil aislado: 2 pruebas ejecutadas y aprobadas.\n"
                               "- Archivo escrito y comprobado: informe/año.md.\n"
                               "- Archivo escrito y comprobado: salida.pdf.\n"
                               "\n" + kOffer;
  EXPECT_EQ(message["partial_notice"], notice);
  EXPECT_EQ(message["content"], expected);
  EXPECT_EQ(message["parts"], json::array({json{{"text", expected}}}));
  // The replaced answer is kept exactly as it came, with its outer space and line break.
  EXPECT_EQ(message["unverified_model_completion_draft"], short_answer);
  EXPECT_EQ(message["native_completion_reconciled"], true);
  // The exported PDF is the document; the reconciled content is its chat summary.
  EXPECT_EQ(message["presentation"]["mode"], "VERIFIED_OFFICE_ARTIFACT_WITH_CHAT_SUMMARY");
  EXPECT_EQ(message["presentation"]["chat_summary"], expected);
  EXPECT_FALSE(message.contains("generated_artifact"));

  // 200 characters: the answer stays after the notice; identifiers go from the content but not
  // from the parts, which keep the text as the notice left it.
  const std::string long_answer = "Ver `op-1700000000000-3`. " + repeat("a", 174);
  message = {{"verification", "PARTIAL_NATIVE_OBJECTIVE_EVIDENCE"}, {"content", long_answer}};
  ASSERT_TRUE(verify(message).has_value());
  EXPECT_EQ(message["content"], kHead + "\n\nVer esa acción. " + repeat("a", 174));
  EXPECT_EQ(message["parts"][0]["text"], kHead + "\n\n" + long_answer);

  // No outstanding items and no observed work: the offer follows the bare head.
  message = {{"verification", "PARTIAL_BLOCKED_BY_OBSERVED_PERMISSION"}, {"content", 7}};
  ASSERT_TRUE(verify(message).has_value());
  // The two line breaks after the head and the one before the offer meet here because no lines
  // stand between them.
  EXPECT_EQ(message["content"], kHead + "\n\n\n" + kOffer);
  EXPECT_EQ(message["unverified_model_completion_draft"], 7);

  // Other partial codes get no notice.
  message = {{"verification", "PARTIAL_MANAGED_ARTIFACT"}, {"content", "Corto."}};
  ASSERT_TRUE(verify(message).has_value());
  // Comparing the whole object also shows that no parts, draft or presentation were added.
  EXPECT_EQ(message, json({{"verification", "PARTIAL_MANAGED_ARTIFACT"}, {"content", "Corto."}}));
}

TEST(TurnVerdictText, IdentifiersAndMathBecomePlain) {
  struct Case {
    const char* text;
    const char* plain;
  };
  // An identifier is op- or mission- followed by at least six digits or hyphens: op-12345 stays,
  // op-123456 goes, and 2024-10-01 counts as ten. No word boundary is needed, which is why
  // desktop- and laptop- are cut inside the word. Backticks go only as a pair; a lone one on
  // either side stays. In op-op-123456 the first op- is followed by a letter, so the match starts
  // at the second.
  const Case cases[] = {
      {"Ejecuté `op-1700000000000-12345` y op-12345.", "Ejecuté esa acción y op-12345."},
      {"La misión mission-1700000000000-2 sigue.", "La misión esa acción sigue."},
      {"desktop-2024-10-01 y laptop-123456", "desktesa acción y laptesa acción"},
      {"`op-123456 sin cierre", "`esa acción sin cierre"},
      {"op-123456`", "esa acción`"},
      {"op-op-123456", "op-esa acción"},
      {"mission-op-123456", "mission-esa acción"},
      {"Área: $x^2 \\geq 4$ (op-999999)", "Área: x² ≥ 4 (esa acción)"},
      {"op-", "op-"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_turn_text(c.text), c.plain) << c.text;
}

TEST_F(TurnVerdict, AWaitingTurnIsOnlyRewritten) {
  for (const char* waiting : {"PENDING_USER_APPROVAL", "PENDING_USER_INPUT"}) {
    // The finished export, the artifact and an objective that asks for a file would each lead to a
    // delivery in a finished turn, so their lack of effect here comes from the waiting code alone.
    json message = {{"verification", waiting},
                    {"content", "Espero aprobación de `op-1700000000000-0`: $x_2$"},
                    {"chat_synthesis", "mission-123456"},
                    {"generated_artifact", json::object()},
                    {"operations", json::array({completed("export_docx", "a.docx")})}};
    ASSERT_TRUE(verify(message, "Guarda el informe").has_value());
    EXPECT_EQ(message["content"], "Espero aprobación de esa acción: x₂");
    EXPECT_EQ(message["chat_synthesis"], "esa acción");
    EXPECT_FALSE(message.contains("presentation"));
    EXPECT_FALSE(fs::exists(reports()));
  }
}

TEST_F(TurnVerdict, TheLaterVerifiedReportOperationIsDelivered) {
  const std::string first = "# Primero\n\nTexto.";
  const std::string second = "# Informe final\n\nHallazgos con ñ.";
  // A report operation carries its text with two hashes, one in the result and one in after_hash,
  // and here both match the text. The write_file operation below qualifies in the same way, so the
  // capability need not be report.
  json earlier = completed("report", "notas/primero.md", {{"sha256", common::sha256_hex(first)}});
  earlier["proposal"]["text"] = first;
  earlier["after_hash"] = common::sha256_hex(first);
  json later = completed("write_file", "docs/Informe-Q3.md", {{"sha256", common::sha256_hex(second)}});
  later["proposal"]["text"] = second;
  later["after_hash"] = common::sha256_hex(second);
  // Hash that does not match its text: not a report the turn wrote.
  json forged = completed("report", "falso.md", {{"sha256", "00"}});
  forged["proposal"]["text"] = "# Falso";
  forged["after_hash"] = "00";

  // forged comes last, so taking simply the last operation would deliver it. It is passed over,
  // and later wins over earlier by its position.
  json message = {{"verification", "COMPLETE"},
                  {"content", "Listo: el informe está escrito."},
                  {"operations", json::array({earlier, later, forged})}};
  ASSERT_TRUE(verify(message).has_value()) << message.dump();
  const json& artifact = message["generated_artifact"];
  EXPECT_EQ(artifact["source_operation"], "op-write_file");
  EXPECT_EQ(artifact["source_path"], "docs/Informe-Q3.md");
  EXPECT_EQ(artifact["title"], "Informe-Q3.md");
  EXPECT_EQ(artifact["status"], "FILE_CREATED_AND_READBACK_VERIFIED");
  EXPECT_EQ(artifact["sha256"], common::sha256_hex(second));
  EXPECT_EQ(kavro::testing::read_file(artifact["path"].get<std::string>()), second);
  EXPECT_EQ(message["artifact_content"], second);
  EXPECT_EQ(message["content"], "Listo: el informe está escrito.");
  EXPECT_EQ(message["presentation"]["mode"], "DOCUMENT_WITH_CHAT_SUMMARY");
  EXPECT_EQ(message["presentation"]["document_characters"], 33u);
  // The summary is drawn from the document with its heading left out, not from the content, which
  // stays as the model wrote it.
  EXPECT_EQ(message["presentation"]["chat_summary"], "Hallazgos con ñ.\n\n");

  // A report path without a file name is titled "Informe.md".
  json rootless = later;
  rootless["proposal"]["capability"] = "report";
  rootless["proposal"]["path"] = "";
  message = {{"content", "Hecho."}, {"operations", json::array({rootless})}};
  ASSERT_TRUE(verify(message).has_value());
  EXPECT_EQ(message["generated_artifact"]["title"], "Informe.md");
}

TEST_F(TurnVerdict, DeliveryChoices) {
  // 12,000 characters but 24,000 bytes, so the cases around this limit fail if the length is
  // measured in bytes.
  const std::string at_limit = repeat("é", 12'000);
  struct Case {
    const char* name;
    json message;
    const char* objective;
    bool presentation;
    bool artifact;
  };
  // A delivery needs non-empty content and one reason: an office export, a text above 12,000
  // characters, an objective that asks for a file, or an artifact already in the message. A plain
  // write_file is no reason by itself, as the pair at 12,000 and 12,001 shows. Without content,
  // neither an artifact nor a request for a file is enough.
  const Case cases[] = {
      {"office export", {{"content", "Exporté el Word."}, {"operations", json::array({completed("read_file"), completed("export_docx", "a.docx")})}},
       "Resume", true, false},
      {"own file write at 12,000", {{"content", at_limit}, {"operations", json::array({completed("write_file", "x.txt")})}},
       "Resume", false, false},
      {"own file write at 12,001", {{"content", at_limit + "é"}, {"operations", json::array({completed("write_file", "x.txt")})}},
       "Resume", true, true},
      {"long answer", {{"content", at_limit + "é"}}, "Resume", true, true},
      {"short answer", {{"content", "Hola."}}, "Resume", false, false},
      {"file asked", {{"content", "# Nota\n\nTexto."}}, "Guarda esto en un archivo", true, true},
      {"artifact already made", {{"content", "Breve."}, {"generated_artifact", json::object()}}, "Resume", true, true},
      {"empty content", {{"content", ""}, {"generated_artifact", json::object()}}, "Guarda el informe", false, false},
      {"no content", {{"generated_artifact", json::object()}}, "Guarda el informe", false, false},
  };
  for (const auto& c : cases) {
    json message = c.message;
    ASSERT_TRUE(verify(message, c.objective).has_value()) << c.name;
    EXPECT_EQ(message.contains("presentation"), c.presentation) << c.name;
    // Some inputs already hold an empty generated_artifact, so sha256 is what tells a document
    // written by this call. contains() must come first, because operator[] on a non-const json
    // inserts a missing key.
    EXPECT_EQ(message.contains("generated_artifact") && message["generated_artifact"].contains("sha256"), c.artifact)
        << c.name;
  }

  json office = cases[0].message;
  ASSERT_TRUE(verify(office, "Resume").has_value());
  EXPECT_EQ(office["presentation"]["mode"], "VERIFIED_OFFICE_ARTIFACT_WITH_CHAT_SUMMARY");
  EXPECT_EQ(office["presentation"]["chat_summary"], "Exporté el Word.\n\n");
  EXPECT_FALSE(office.contains("generated_artifact"));
}

TEST_F(TurnVerdict, TheDocumentTextComesFromTheArtifactOrTheFencedBlock) {
  // The body ends in a space after its tenth word. The delivered text drops the fence and that
  // space, hence nine pieces with a space and a last one without.
  const std::string body = "# Informe\n\n" + repeat("línea ", 10);
  json fenced = {{"content", "```markdown\n" + body + "\n```"}};
  ASSERT_TRUE(verify(fenced, "Guarda el informe").has_value());
  EXPECT_EQ(fenced["artifact_content"], "# Informe\n\n" + repeat("línea ", 9) + "línea");
  EXPECT_EQ(fenced["generated_artifact"]["title"], "Informe");

  // An artifact text equal to the content stays as it was.
  json same = {{"content", "# Documento\n\nCuerpo."}, {"artifact_content", "# Documento\n\nCuerpo."}};
  ASSERT_TRUE(verify(same, "Crea un documento").has_value());
  EXPECT_EQ(same["artifact_content"], "# Documento\n\nCuerpo.");
  EXPECT_EQ(same["generated_artifact"]["sha256"], common::sha256_hex("# Documento\n\nCuerpo."));
}

// The delivered document's title: its heading; without one, a research report's name only for an
// answer of research, else the name of a report without a title.
TEST_F(TurnVerdict, APlainAnswerDeliveredAsADocumentIsNoResearchReport) {
  // 130 pieces of 21 characters are 2,730, far below 12,000, so length is not what delivers the
  // research cases. It has no heading, so the title must come from the fallback names.
  const std::string research_text = repeat("Hallazgo sin título. ", 130);
  struct Case {
    const char* name;
    json message;
    const char* objective;
    const char* title;
  };
  // The long plain answer has 12,006 characters and is delivered for its length under an objective
  // that asks for no file. In the third case the heading is found on the second line, after
  // ordinary text. The last case is delivered although its objective names no file and its message
  // carries no research_quality.
  const Case cases[] = {
      {"a plain answer to a file request", {{"content", "Listo: escribí los archivos."}},
       "Escribe los archivos notas.md y resumen.md", "Informe KAVRO"},
      {"a long plain answer", {{"content", repeat("texto ", 2'001)}}, "Resume", "Informe KAVRO"},
      {"an answer with its heading", {{"content", "Listo.\n# Notas del día\n\nHecho."}}, "Guarda esto en un archivo",
       "Notas del día"},
      {"a reviewed research answer", {{"content", research_text}, {"research_quality", {{"status", "REVIEWED"}}}},
       "Guarda el resultado en un archivo", "Informe de investigación"},
      {"an answer to deep research", {{"content", research_text}}, "Haz una investigación profunda del mercado",
       "Informe de investigación"},
  };
  for (const auto& c : cases) {
    json message = c.message;
    ASSERT_TRUE(verify(message, c.objective).has_value()) << c.name;
    EXPECT_EQ(message["generated_artifact"]["title"], c.title) << c.name;
  }
}

TEST_F(TurnVerdict, AReportWriteFailureLeavesTheRewritingAndNoDelivery) {
  json message = {{"content", "Informe de `op-1700000000000-1`."}, {"generated_artifact", json::object()}};
  // A chat identifier that climbs out of its directory is refused when the report is written. By
  // then the content has been rewritten, so that change survives, while the members of a delivery
  // are not set.
  const auto result = verify_turn_completion(message, "Guarda el informe", "../fuera", private_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "REPORT_IDENTITY_OR_SIZE_DENIED");
  EXPECT_EQ(message["content"], "Informe de esa acción.");
  EXPECT_FALSE(message.contains("presentation"));
  EXPECT_FALSE(message.contains("artifact_content"));
  EXPECT_EQ(message["generated_artifact"], json::object());
}

}  // namespace
}  // namespace kavro::vertex
