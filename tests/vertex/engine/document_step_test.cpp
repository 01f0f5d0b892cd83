// Long documents asked for by the model inside a turn, against the scripted cloud fake: when the
// model is sent to search first, how the written text is titled and saved, what the panel and the
// model are told, and what happens when the writer or the save fails.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/digest.hpp"
#include "common/utf8.hpp"
#include "vertex/engine/document_step.hpp"
#include "vertex/engine/turn_fixture.hpp"

namespace kavro::vertex::testing {
namespace {

namespace fs = std::filesystem;

// Plays whole turns in which the scripted model calls kavro_document, and follows each document
// from the call to its report on disk. A test sets the person's message, queues the model's turns
// and the writer's answers, and only then runs the turn. The outcome is read from several places
// that must agree: the response handed back to the model, the panel events, the stored reports,
// the token ledger and the artifact kept in the plan state. Requests to the writer are told apart
// from the model's own by fixed phrases in their prompts.
constexpr const char* kDirectWrite = "Escribe AHORA el documento completo";
constexpr const char* kDesign = "Diseña la estructura de este documento";
// A direct write and a section write begin with the same two words, so each marker has to run past
// them to tell the two apart.
constexpr const char* kSection = "Escribe AHORA SOLO la secci";
// The expected panel id is built from the fixture's start time, so the events can be compared
// whole, id included.
const std::string kPanelId = "document-" + std::to_string(kStartMs);
const std::string kWritten = "DOCUMENT_WRITTEN_AND_READBACK_VERIFIED";

json document_args(std::string title, std::string brief) {
  return json{{"brief", std::move(brief)}, {"title", std::move(title)}};
}

class DocumentStepTest : public TurnFixture {
 protected:
  // The model asks for one document per entry of `calls`, then answers `final_text`.
  void model_asks(const std::vector<json>& calls, std::string final_text = "Listo: el documento está en el panel.") {
    // Each call is a model turn of its own, so n calls take n + 1 answers from the model, the last
    // being the closing text. The writer's answers are queued separately, matched by prompt.
    for (const json& args : calls) answer(model_turn({call_part("kavro_document", args)}));
    answer(model_turn({text_part(std::move(final_text))}));
  }
  // The direct writer answers `text` every time it is asked.
  void writer_writes(std::string text, std::uint64_t tokens = 300) {
    // The final true keeps this answer in place after it is used, so a test with two direct writes
    // needs to queue it only once.
    fake_.peer().enqueue_matching("generate", peers::body_contains(kDirectWrite),
                                  model_turn({text_part(std::move(text))}, "STOP", usage_of(tokens)), true);
  }

  // The `response` of every kavro_document call the model was answered, in order.
  std::vector<json> document_responses() const {
    std::vector<json> out;
    const auto bodies = generate_bodies();
    if (bodies.empty()) return out;
    // Each request repeats the conversation so far, so the last one holds the responses from the
    // whole turn. Collecting from every request would list the earlier ones several times.
    for (const json& content : bodies.back()["contents"]) {
      for (const json& part : content["parts"]) {
        if (part.contains("functionResponse") && part["functionResponse"]["name"] == "kavro_document") {
          out.push_back(part["functionResponse"]["response"]);
        }
      }
    }
    return out;
  }

  std::vector<json> bodies_with(const char* marker) const {
    std::vector<json> out;
    for (const json& body : generate_bodies()) {
      // The search runs over the serialized body, where quotes and line breaks are escaped, so a
      // marker must not contain them. Accented letters are left as they are by dump, so "Diseña"
      // is found.
      if (body.dump().find(marker) != std::string::npos) out.push_back(body);
    }
    return out;
  }

  std::vector<std::string> stored_reports() const {
    std::vector<std::string> reports;
    const fs::path folder = storage_root_ / "reports";
    // A missing folder means no reports. Without this test the iterator would throw in the cases
    // where nothing was saved.
    if (!fs::is_directory(folder)) return reports;
    // Directory order is unspecified, so with more than one report only the count can be relied
    // on, not the positions.
    for (const auto& entry : fs::directory_iterator(folder)) {
      // Binary mode keeps line endings untouched, so the content can be compared byte for byte
      // with the expected text.
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      reports.push_back(bytes.str());
    }
    return reports;
  }

  std::vector<json> ledger_with(std::string_view purpose) const {
    std::vector<json> out;
    for (const json& record : ledger_) {
      if (record.value("purpose", "") == purpose) out.push_back(record);
    }
    return out;
  }

  std::optional<ManagedArtifact> kept_document() {
    // The artifact is copied out while the lock is held, so the test can inspect it after the lock
    // is released.
    auto plan = plan_state_.lock();
    return plan->managed_artifact;
  }
};

// --- The research-first check -------------------------------------------------------------------

struct ResearchFirstCase {
  const char* name;
  bool folder;
  const char* message;
  // Arguments of the first call only; the second call uses kSalesArgs in each case.
  json first_args;
  bool sent_to_search;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures; without it the
// parameter would be shown as raw bytes.
void PrintTo(const ResearchFirstCase& c, std::ostream* out) { *out << c.name; }

class ResearchFirstTest : public DocumentStepTest, public ::testing::WithParamInterface<ResearchFirstCase> {};

// The brief says "breve", and these documents are expected to be written in one direct request,
// which is what the test counts.
const json kSalesArgs = document_args("Ventas", "Las ventas del trimestre, breve");

TEST_P(ResearchFirstTest, TheFirstCallOfAFactualTurnIsSentToSearchOnce) {
  const ResearchFirstCase& c = GetParam();
  // The folder has to be granted before the turn runs, since its presence changes whether a report
  // is sent to search.
  if (c.folder) grant(agent::Mode::Automatic);
  user_says(c.message);
  model_asks({c.first_args, kSalesArgs});
  writer_writes("Las ventas del trimestre subieron un 4 % frente al anterior, según el cierre.");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::vector<json> responses = document_responses();
  ASSERT_EQ(responses.size(), 2u);
  if (c.sent_to_search) {
    EXPECT_EQ(responses[0], (json{{"next", std::string(kDocumentResearchFirst)}, {"status", "NOT_DISPATCHED"}}));
    // One direct write for two calls shows that the first call was turned back before the writer
    // was asked. When the check lets the first call through, the same count is two.
    EXPECT_EQ(bodies_with(kDirectWrite).size(), 1u);
  } else {
    EXPECT_EQ(responses[0]["status"], kWritten) << responses[0].dump();
    EXPECT_EQ(bodies_with(kDirectWrite).size(), 2u);
  }
  // The second call always passes the check.
  EXPECT_EQ(responses[1]["status"], kWritten) << responses[1].dump();
}

// The table crosses three conditions. Without a folder, asking for a report sends the call to
// search; with a folder, the word for report is not enough and a request for sources is needed;
// ruling out searching in the message lets the call through. The Portuguese and English rows
// repeat parts of this for their own wording. The names become part of the test names, so they
// must be unique and contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Messages, ResearchFirstTest,
    ::testing::Values(
        ResearchFirstCase{"ReportWithoutFolder", false, "Hazme un informe de ventas", kSalesArgs, true},
        ResearchFirstCase{"WebRuledOut", false, "Hazme un informe de ventas, no busques nada", kSalesArgs, false},
        ResearchFirstCase{"ReportWithFolder", true, "Hazme un informe de ventas", kSalesArgs, false},
        ResearchFirstCase{"SourcesWithFolder", true, "Hazme un documento de ventas con fuentes", kSalesArgs, true},
        ResearchFirstCase{"NoResearchWords", false, "Escríbeme una carta para mi tía", kSalesArgs, false},
        ResearchFirstCase{"PortugueseReport", false, "Faça um relatório de vendas", kSalesArgs, true},
        ResearchFirstCase{"PortugueseWebRuledOut", false, "Faça um relatório de vendas, não pesquise nada", kSalesArgs, false},
        ResearchFirstCase{"EnglishSourcesWithFolder", true, "Write a sales document with sources", kSalesArgs, true},
        ResearchFirstCase{"EnglishWebRuledOut", false, "Write a sales report, do not search anything", kSalesArgs, false},
        // The research check comes before the check of the arguments.
        ResearchFirstCase{"EmptyTitle", false, "Hazme un informe de ventas", document_args("", "Un resumen"), true}),
    [](const ::testing::TestParamInfo<ResearchFirstCase>& info) { return std::string(info.param.name); });

TEST_F(DocumentStepTest, AnEmptyTitleOrBriefIsRefusedBeforeAnythingIsWritten) {
  // A letter has no research words, so the research check lets both calls through and the refusal
  // comes from the arguments.
  user_says("Escríbeme una carta");
  // The first call has a blank brief, the second a blank title made of a space and a line break.
  // Whitespace alone counts as empty, and both calls get the same refusal.
  model_asks({document_args("Carta", "   "), document_args(" \n", "Una carta")});
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  const json refused{{"error", "El documento requiere título y encargo"}, {"status", "NOT_DISPATCHED"}};
  EXPECT_EQ(document_responses(), (std::vector<json>{refused, refused}));
  EXPECT_TRUE(bodies_with(kDirectWrite).empty());
  EXPECT_TRUE(events_with("document_start").empty());
}

// --- What is saved and what the panel and the model are told ---------------------------------

struct SavedCase {
  const char* name;
  // The title the model passes in the call. A first-level heading in the written text takes
  // precedence over it: "Riego" with the text "# Riego de balcones" is shown as "Riego de
  // balcones".
  std::string title;
  std::string written;         // what the writer answers
  std::string saved;           // the report's text
  std::string document_title;  // in document_done and the response
};

void PrintTo(const SavedCase& c, std::ostream* out) { *out << c.name; }

class SavedDocumentTest : public DocumentStepTest, public ::testing::WithParamInterface<SavedCase> {};

// Longer than the 160 characters shown as a title, so the heading and the shown title must differ.
const std::string kLongTitle(200, 't');

TEST_P(SavedDocumentTest, TheSavedTextIsWhatThePanelAndTheModelAreGiven) {
  const SavedCase& c = GetParam();
  user_says("Escríbeme una guía breve del riego");
  model_asks({document_args(c.title, "Cómo regar un balcón")});
  // 321 differs from the 10 tokens of a model turn, so the writer's share can be recognised in the
  // ledger and in the total.
  writer_writes(c.written, 321);
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();

  ASSERT_EQ(stored_reports(), std::vector<std::string>{c.saved});
  const std::vector<json> responses = document_responses();
  ASSERT_EQ(responses.size(), 1u);
  const json& response = responses[0];
  EXPECT_EQ(response["status"], kWritten);
  EXPECT_EQ(response["title"], c.document_title);
  // Counts UTF-8 bytes, not characters: in the formulas case "²" takes two bytes and "≥" three.
  // The size is that of the saved text, after any added heading or rewritten formula.
  EXPECT_EQ(response["bytes"], c.saved.size());
  EXPECT_EQ(response["excerpt"], c.saved);
  EXPECT_EQ(response["next"],
            "Responde en el chat con la conclusión, los puntos que más importan con sus cifras y tu recomendación, sin "
            "copiar el documento.");

  const std::vector<json> done = events_with("document_done");
  ASSERT_EQ(done.size(), 1u);
  // The hash is taken over the saved text, not the writer's raw answer. The two differ where a
  // heading is added or a formula is rewritten.
  EXPECT_EQ(done[0]["document_done"], (json{{"id", kPanelId},
                                            {"sha256", common::sha256_hex(c.saved)},
                                            {"text", c.saved},
                                            {"title", c.document_title}}));
  EXPECT_TRUE(events_with("document_failed").empty());

  // The document is the turn's deliverable: its record is kept, no chat message is composed for the
  // final answer, and its tokens are counted.
  const auto kept = kept_document();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->content, c.saved);
  EXPECT_EQ(kept->generated_artifact.get()["sha256"], common::sha256_hex(c.saved));
  EXPECT_EQ((*result)["content"], "Listo: el documento está en el panel.");
  EXPECT_FALSE(result->contains("chat_synthesis"));
  EXPECT_EQ(ledger_with("DOCUMENT_WRITTEN_LIVE"),
            (std::vector<json>{json{{"model", "gemini-3.7-flash"}, {"purpose", "DOCUMENT_WRITTEN_LIVE"},
                                    {"thinking", "LOW"}, {"tokens", 321}}}));
  // Two model turns of 10 tokens each, one for the call and one for the closing text, plus the
  // writer's 321 give 341.
  EXPECT_EQ((*result)["turn_total_tokens"], 10 + 321 + 10);
}

// A text with no heading gets the call's title as a first-level heading, while one that opens with
// a second-level heading is saved as written. In both cases the shown title is the call's.
INSTANTIATE_TEST_SUITE_P(
    Texts, SavedDocumentTest,
    ::testing::Values(
        SavedCase{"PlainText", "Riego", "Riega al atardecer dos veces por semana en verano.",
                  "# Riego\n\nRiega al atardecer dos veces por semana en verano.", "Riego"},
        SavedCase{"SecondLevelHeading", "Riego", "## Cuándo regar\n\nRiega al atardecer dos veces por semana.",
                  "## Cuándo regar\n\nRiega al atardecer dos veces por semana.", "Riego"},
        SavedCase{"OwnHeading", "Riego", "# Riego de balcones\n\nRiega al atardecer dos veces por semana.",
                  "# Riego de balcones\n\nRiega al atardecer dos veces por semana.", "Riego de balcones"},
        // Exactly 40 characters.
        SavedCase{"FortyCharacters", "Riego", "# " + std::string(38, 'x'), "# " + std::string(38, 'x'),
                  std::string(38, 'x')},
        SavedCase{"Formulas", "Riego", "# Riego\n\nCada maceta ocupa $x^2$ metros y pide $q\\geq2$ litros.",
                  "# Riego\n\nCada maceta ocupa x² metros y pide q≥2 litros.", "Riego"},
        // The heading keeps the whole title; the title shown is cut to 160 characters.
        SavedCase{"LongTitle", kLongTitle, "Riega al atardecer dos veces por semana en verano.",
                  "# " + kLongTitle + "\n\nRiega al atardecer dos veces por semana en verano.",
                  std::string(160, 't')}),
    [](const ::testing::TestParamInfo<SavedCase>& info) { return std::string(info.param.name); });

TEST_F(DocumentStepTest, TheExcerptHoldsTheFirstSixThousandCharacters) {
  user_says("Escríbeme una guía breve del riego");
  model_asks({document_args("Riego", "Cómo regar un balcón")});
  // Each repeat is 12 characters but 14 bytes, because "ñ" and "ú" take two bytes each. The loop
  // stops at 1429 repeats, 20006 bytes, well past the excerpt's limit by either measure.
  std::string body;
  while (body.size() < 20'000) body += "Riego ñandú ";
  // Dropping the final space makes the text end on a letter, so the byte count does not depend on
  // how trailing spaces are treated.
  const std::string saved = "# Riego\n\n" + body.substr(0, body.size() - 1);
  writer_writes(saved);
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::vector<json> responses = document_responses();
  ASSERT_EQ(responses.size(), 1u);
  const std::string excerpt = responses[0]["excerpt"];
  // The limit is in characters. The 6000 are 9 of heading, 499 whole repeats (5988) and 3 more,
  // which is 6998 bytes; a cut by bytes would give a shorter excerpt and could split a letter.
  EXPECT_EQ(common::scalar_count(excerpt), 6'000u);
  EXPECT_TRUE(saved.starts_with(excerpt));
  EXPECT_EQ(responses[0]["bytes"], saved.size());
}

TEST_F(DocumentStepTest, TwoDocumentsInOneTurnLeaveTheSecondAsTheTurnsDocument) {
  user_says("Escríbeme dos notas breves");
  model_asks({document_args("Primera", "Una nota"), document_args("Segunda", "Otra nota")});
  // The marker includes the start of the title, so each document gets its own text whatever the
  // order of the requests. Both answers are long enough to be saved.
  fake_.peer().enqueue_matching("generate", peers::body_contains("documento completo «Primera"),
                                model_turn({text_part("# Primera\n\nLa primera nota dice algo concreto y útil.")}));
  fake_.peer().enqueue_matching("generate", peers::body_contains("documento completo «Segunda"),
                                model_turn({text_part("# Segunda\n\nLa segunda nota dice otra cosa distinta.")}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  // The second document replaces the first only as the turn's kept artifact. Both reports stay on
  // disk.
  EXPECT_EQ(stored_reports().size(), 2u);
  const auto kept = kept_document();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->content, "# Segunda\n\nLa segunda nota dice otra cosa distinta.");
}

TEST_F(DocumentStepTest, TheWriterIsGivenTheConversationWithoutTheCallItAnswers) {
  user_says("Escríbeme una guía breve del riego");
  model_asks({document_args("Riego", "Cómo regar un balcón")});
  writer_writes("# Riego\n\nRiega al atardecer dos veces por semana.");
  ASSERT_TRUE(run().has_value());
  const std::vector<json> writes = bodies_with(kDirectWrite);
  ASSERT_EQ(writes.size(), 1u);
  const json& contents = writes[0]["contents"];
  // Just the person's message and the writer's prompt. A third entry would mean that the model's
  // still unanswered call had been passed along. The size is asserted first because the next steps
  // index both entries.
  ASSERT_EQ(contents.size(), 2u) << contents.dump();
  EXPECT_EQ(contents[0]["parts"][0]["text"], "Escríbeme una guía breve del riego");
  const std::string prompt = contents[1]["parts"][0]["text"];
  EXPECT_TRUE(prompt.starts_with("Escribe AHORA el documento completo «Riego")) << prompt;
  // The brief closes the prompt, so the writer's instructions come before it.
  EXPECT_TRUE(prompt.ends_with("Cómo regar un balcón")) << prompt;
  EXPECT_TRUE(bodies_with(kDesign).empty());
}

TEST_F(DocumentStepTest, ALongerDocumentIsDesignedBeforeItIsWritten) {
  // Neither the message nor the brief asks for something short, unlike the tests above, and the
  // document goes through a design request first.
  user_says("Escríbeme una guía del riego de balcones");
  model_asks({document_args("Riego", "Cómo regar un balcón en verano")});
  json design = json::array();
  for (const char* heading : {"Cuánto regar", "Qué comprar", "Cómo montarlo"}) design.push_back({{"heading", heading}});
  fake_.peer().enqueue_matching(
      "generate", peers::body_contains(kDesign),
      model_turn({text_part(json{{"sections", design}, {"title", "Riego en balcones"}}.dump())}));
  // The three answers share one marker, so only their order in the queue pairs them with the
  // headings of the design.
  for (const char* section : {"## Cuánto regar\nDos litros por maceta.", "## Qué comprar\nGoteros de 2 l/h.",
                              "## Cómo montarlo\nUna tarde basta."}) {
    fake_.peer().enqueue_matching("generate", peers::body_contains(kSection), model_turn({text_part(section)}));
  }
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(bodies_with(kDirectWrite).empty());
  // One request per heading in the design, and no direct write besides them.
  EXPECT_EQ(bodies_with(kSection).size(), 3u);
  const std::vector<std::string> reports = stored_reports();
  ASSERT_EQ(reports.size(), 1u);
  // The design's title replaces the "Riego" of the call, both in the report's heading and in the
  // title given to the model. The sections follow under it, starting with the first heading.
  EXPECT_TRUE(reports[0].starts_with("# Riego en balcones\n\n## Cuánto regar\n")) << reports[0];
  const std::vector<json> responses = document_responses();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0]["title"], "Riego en balcones");
  EXPECT_EQ(events_with("document_done").size(), 1u);
}

// --- Failures ---------------------------------------------------------------------------------

TEST_F(DocumentStepTest, ATooShortTextIsNotSaved) {
  user_says("Escríbeme una nota breve");
  model_asks({document_args("Nota", "Una nota")});
  // 2 + 37 = 39 characters, one short of the shortest text that is saved; the forty-character case
  // above is the other side of the limit.
  writer_writes("# " + std::string(37, 'x'), 77);
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(document_responses(),
            (std::vector<json>{json{{"error", "Google no escribió el documento"}, {"status", "NOT_CREATED"}}}));
  EXPECT_EQ(events_with("document_failed"), (std::vector<json>{json{{"document_failed", json{{"id", kPanelId}}}}}));
  EXPECT_TRUE(events_with("document_done").empty());
  EXPECT_TRUE(stored_reports().empty());
  EXPECT_FALSE(kept_document().has_value());
  EXPECT_TRUE(ledger_with("DOCUMENT_WRITTEN_LIVE").empty());
  // Only the two model turns of 10 are counted. The 77 tokens of the rejected text appear neither
  // here nor in the ledger.
  EXPECT_EQ((*result)["turn_total_tokens"], 20);
}

TEST_F(DocumentStepTest, AWriterErrorIsAnsweredAndRecorded) {
  user_says("Escríbeme una nota breve");
  model_asks({document_args("Nota", "Una nota")});
  // The error stays in place for repeated requests, so asking the writer again would not get a
  // different answer.
  fake_.peer().enqueue_matching("generate", peers::body_contains(kDirectWrite),
                                peers::status_answer(404, R"({"error":{"code":404}})"), true);
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::vector<json> responses = document_responses();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0]["status"], "NOT_CREATED");
  const std::string error = responses[0]["error"];
  EXPECT_FALSE(error.empty());
  // The wording of the error is left open, but the ledger must record the same text the model was
  // given.
  EXPECT_EQ(ledger_with("DOCUMENT_FAILED"), (std::vector<json>{json{{"error", error}, {"purpose", "DOCUMENT_FAILED"}}}));
  EXPECT_EQ(events_with("document_failed"), (std::vector<json>{json{{"document_failed", json{{"id", kPanelId}}}}}));
  EXPECT_TRUE(stored_reports().empty());
}

TEST_F(DocumentStepTest, AReportThatCannotBeSavedClosesThePanelAsFailed) {
  user_says("Escríbeme una nota breve");
  model_asks({document_args("Nota", "Una nota")});
  // Long enough to be accepted as a document, so the failure can only come from saving it.
  writer_writes("# Nota\n\nUna nota que el panel muestra entera mientras se escribe.", 55);
  // Something that is not a folder stands where the reports go.
  kavro::testing::write_file(storage_root_ / "reports", "no es una carpeta");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::vector<json> responses = document_responses();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0]["status"], "NOT_CREATED");
  EXPECT_EQ(responses[0]["error"], "PRIVATE_STORAGE_DIRECTORY_LINK_DENIED");
  // The panel was opened before the save was tried, so it has to be closed by a failure event
  // carrying the same id.
  EXPECT_EQ(events_with("document_start").size(), 1u);
  EXPECT_EQ(events_with("document_failed"), (std::vector<json>{json{{"document_failed", json{{"id", kPanelId}}}}}));
  EXPECT_TRUE(events_with("document_done").empty());
  EXPECT_FALSE(kept_document().has_value());
  // The document was written: its tokens count.
  EXPECT_EQ(ledger_with("DOCUMENT_WRITTEN_LIVE").size(), 1u);
  // The writer's 55 tokens were spent even though nothing was saved: 10 + 55 + 10 = 75. A text
  // rejected for its length is treated differently and adds nothing.
  EXPECT_EQ((*result)["turn_total_tokens"], 10 + 55 + 10);
}

TEST_F(DocumentStepTest, WithoutStorageNothingIsWritten) {
  user_says("Escríbeme una nota breve");
  // Storage is looked at before the writer is asked, so no writer answer is queued here. The panel
  // is not opened either, which leaves nothing to close.
  inputs_.storage_root.reset();
  model_asks({document_args("Nota", "Una nota")});
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(document_responses(), (std::vector<json>{json{{"error", "Almacenamiento de documentos no disponible"},
                                                          {"status", "NOT_CREATED"}}}));
  EXPECT_TRUE(bodies_with(kDirectWrite).empty());
  EXPECT_TRUE(events_with("document_start").empty());
}

}  // namespace
}  // namespace kavro::vertex::testing
