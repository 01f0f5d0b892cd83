/*
 * Runs the structured document writer from end to end against the fake service: one call designs
 * the sections, then one call writes each section while its text streams to the panel. Model
 * answers are queued beforehand and used in order, so the order of the enqueue calls is the script
 * of the run. The checks then look at three outputs: the returned text and token count, the
 * messages on the event channel, and the prompts the service received. The remaining tests cover a
 * cut section, an unusable design, a failed section and a plan that cannot be locked.
 */
#include "vertex/research/structured_document.hpp"

#include <gtest/gtest.h>

#include "flow_control/receipts.hpp"
#include "support/poison.hpp"
#include "support/temp_dir.hpp"
#include "vertex/research/research_texts.hpp"
#include "writer_fixture.hpp"
#include "../../flow_control/pinned_clock.hpp"
#include "operation_areas/operation_areas.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

// Wraps the design in prose and a fenced block, so the writer has to find the JSON inside the
// answer. Each goal is "meta " plus the heading, which lets a test recognise it later in that
// section's prompt.
std::string design_answer(std::string title, std::vector<std::string> headings) {
  json sections = json::array();
  for (auto& heading : headings) sections.push_back({{"heading", heading}, {"goal", "meta " + heading}, {"format", "tabla"}});
  return "Propuesta:\n```json\n" + json{{"sections", sections}, {"title", title}}.dump() + "\n```";
}

// The id must equal the one set in job(), since whole messages are compared.
json section_delta(std::string text) { return {{"document_delta", {{"id", "research-5"}, {"text", std::move(text)}}}}; }
json status(std::string stage) { return {{"kind", "status"}, {"stage", std::move(stage)}}; }

class StructuredDocumentTest : public WriterFixture {
 protected:
  StructuredDocumentTest() {
    runtime_ = flow_control::agent_journal_restore(private_.path(), std::make_shared<flow_control::PinnedClock>(7));
    runtime_->operations = operation_areas::build_operation_registry().value();
    // Two items are done and the third is in progress; the third is where the writer's section
    // detail is expected to appear.
    plan_->lock()->set_items(json::array({{{"content", "Buscar"}, {"status", "completed"}},
                                          {{"content", "Leer"}, {"status", "completed"}},
                                          {{"content", "Escribir"}, {"status", "in_progress"}}}));
  }

  // Builds equal values on each call, so a second job can be used to compute an expected prompt.
  // The runtime and plan are raw pointers owned by the fixture and must outlive the writer's call.
  StructuredDocumentJob job(EventChannel channel) {
    StructuredDocumentJob out;
    out.access = access();
    out.contents = json::array({content_record("user", "Investiga el riego")});
    out.brief = "Riego por goteo en casa";
    out.id = "research-5";
    out.working_title = "Investigación: Riego";
    // The first text is longer than the excerpt the design prompt takes, and the second source has
    // no title, so its address has to stand in for it.
    out.sources = {{"https://a.example/riego", "Guía A", "El goteo ahorra agua. " + std::string(700, 'a')},
                   {"https://b.example/", "", "Tubos de 16 mm."}};
    // Longer than either cut applied to the notes: 3,000 characters for the design prompt and
    // 1,500 for a section prompt.
    out.search_notes = std::string(3'100, 'n');
    out.conversation_id = "chat-1";
    out.runtime = runtime_.get();
    out.channel = std::move(channel);
    out.plan = plan_.get();
    return out;
  }

  // Declared before the runtime, so the folder is destroyed after the runtime restored from it.
  kavro::testing::TempDir private_;
  std::shared_ptr<flow_control::AgentRuntime> runtime_;
  std::shared_ptr<TurnPlanState> plan_ = std::make_shared<TurnPlanState>();
};

TEST_F(StructuredDocumentTest, DesignsThenWritesEverySectionIntoThePanel) {
  fake_.peer().enqueue("generate", text_answer(design_answer("Goteo casero", {"Cuánto ahorra", "Qué comprar",
                                                                            "Cómo montarlo"}), "STOP", 5));
  fake_.peer().enqueue("generate", two_piece_answer("## Cuánto ahorra\n", "Mucho.  \n", "STOP", 10));
  fake_.peer().enqueue("generate", text_answer("## Qué comprar\nTubos.", "STOP", 20));
  // A note the person types while the second section is written reaches the third.
  const auto recorded = events_.channel();
  // Passes each message on to the recorder, but adds the note first when the second section is
  // announced. Pending notes are collected before a section's status goes out, so this one misses
  // section two and is acknowledged just before the status of section three.
  EventChannel channel([&](const json& m) {
    if (m == status("Escribiendo 2 de 3: Qué comprar")) {
      EXPECT_TRUE(flow_control::agent_push_steering_note(*runtime_, "chat-1", "usa tubo negro").has_value());
    }
    return recorded.deliver(m);
  });
  fake_.peer().enqueue("generate", text_answer("## Cómo montarlo\nAsí.", "STOP", 30));

  auto written = write_structured_document(job(channel));
  ASSERT_TRUE(written.has_value()) << written.error();
  // Trailing blanks of a section are trimmed in the returned text ("Mucho.  \n" becomes "Mucho."),
  // though the panel got them as streamed. The blank line sent after the last section is absent
  // here as well.
  EXPECT_EQ(written->text, "# Goteo casero\n\n## Cuánto ahorra\nMucho.\n\n## Qué comprar\nTubos.\n\n## Cómo montarlo\nAsí.");
  // The design call counts too: 5 + 10 + 20 + 30 = 65.
  EXPECT_EQ(written->tokens, 65u);

  std::vector<json> plans;
  std::vector<json> rest;
  // Plan updates are split off, so their position among the other messages is not checked.
  for (const json& m : messages()) (m.contains("plan") ? plans : rest).push_back(m);
  EXPECT_EQ(rest, (std::vector<json>{
                      status("Diseñando la estructura del documento"),
                      {{"document_start", {{"id", "research-5"}, {"title", "Goteo casero"}}}},
                      section_delta("# Goteo casero\n\n"),
                      status("Escribiendo 1 de 3: Cuánto ahorra"), section_delta("## Cuánto ahorra\n"), section_delta("Mucho.  \n"),
                      section_delta("\n\n"),
                      status("Escribiendo 2 de 3: Qué comprar"), section_delta("## Qué comprar\nTubos."), section_delta("\n\n"),
                      {{"kind", "narration"}, {"stage", "Recibí tu mensaje; lo tomo en cuenta en lo que sigue."}},
                      status("Escribiendo 3 de 3: Cómo montarlo"), section_delta("## Cómo montarlo\nAsí."), section_delta("\n\n")}));
  ASSERT_EQ(plans.size(), 3u);
  EXPECT_EQ(plans[2]["plan"][2]["detail"], "Sección 3 de 3: Cómo montarlo");

  const auto prompts = sent_prompts();
  ASSERT_EQ(prompts.size(), 4u);
  EXPECT_EQ(prompts[0], document_design_prompt(job({})));
  // Excerpts stop at 600 characters: the opening sentence with its space takes 22, which leaves
  // 578 of the 700 letters.
  EXPECT_NE(prompts[0].find("- Guía A (https://a.example/riego): El goteo ahorra agua. " + std::string(578, 'a') +
                            "\n- https://b.example/ (https://b.example/): Tubos de 16 mm.\n\nNotas de búsqueda, "
                            "orientativas:\n" + std::string(3'000, 'n')),
            std::string::npos);
  // The first section gets a shorter word range than the middle one checked next.
  EXPECT_NE(prompts[1].find("», entre 200 y 350 palabras. Qué debe resolver: meta Cuánto ahorra. Forma sugerida: tabla."),
            std::string::npos);
  EXPECT_NE(prompts[2].find("«Qué comprar», entre 650 y 1200 palabras"), std::string::npos);
  EXPECT_NE(prompts[2].find("Estructura completa: Cuánto ahorra | Qué comprar | Cómo montarlo"), std::string::npos);
  // The tail shows the text as assembled, already trimmed: two line breaks are the separator
  // between sections and two belong to the prompt.
  EXPECT_NE(prompts[2].find("Final de lo ya escrito:\n# Goteo casero\n\n## Cuánto ahorra\nMucho.\n\n\n\nEvidencia"),
            std::string::npos);
  EXPECT_EQ(prompts[2].find("usa tubo negro"), std::string::npos);
  EXPECT_NE(prompts[3].find(". No repitas lo ya escrito ni adelantes otras secciones.\nLa persona acaba de escribir, "
                            "tenlo en cuenta desde aquí: usa tubo negro\n\nFinal de lo ya escrito:"),
            std::string::npos);
  EXPECT_TRUE(prompts[3].ends_with("sin valor de cita:\n" + std::string(1'500, 'n')));
  for (const auto& request : fake_.peer().received("generate")) {
    EXPECT_EQ(json::parse(request.body)["generationConfig"]["maxOutputTokens"], 8'192);
  }
}

// The empty title makes the working title the heading. A section stopped by MAX_TOKENS gets one
// continuation call; when that is cut as well, both pieces are joined as they came, so the blank
// after "primera" survives.
TEST_F(StructuredDocumentTest, ASectionCutTwiceKeepsBothCallsAndMovesOn) {
  fake_.peer().enqueue("generate", text_answer(design_answer("", {"Uno", "Dos", "Tres"})));
  fake_.peer().enqueue("generate", text_answer("## Uno\nprimera ", "MAX_TOKENS"));
  fake_.peer().enqueue("generate", text_answer("segunda", "MAX_TOKENS"));
  fake_.peer().enqueue("generate", text_answer("## Dos\nx"));
  fake_.peer().enqueue("generate", text_answer("## Tres\ny"));
  auto written = write_structured_document(job(events_.channel()));
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(written->text, "# Investigación: Riego\n\n## Uno\nprimera segunda\n\n## Dos\nx\n\n## Tres\ny");
  const auto contents = sent_contents();
  ASSERT_EQ(contents.size(), 5u);
  EXPECT_EQ(contents[2].back(), content_record("user", texts::kSectionContinue));
  // One content from the job plus the section's own prompt: the continuation exchange of the
  // section before is not carried over.
  EXPECT_EQ(contents[3].size(), 2u);
}

TEST_F(StructuredDocumentTest, AnUnusableDesignFallsBackToTheOneCallWriter) {
  // Three headings are accepted elsewhere in these tests; here "Introducción" among them is what
  // makes the design unusable. The design's title is dropped with it, but its 7 tokens stay in the
  // total: 7 + 11 = 18.
  fake_.peer().enqueue("generate", text_answer(design_answer("T", {"Uno", "Introducción", "Dos"}), "STOP", 7));
  fake_.peer().enqueue("generate", text_answer("Todo el riego.", "STOP", 11));
  auto written = write_structured_document(job(events_.channel()));
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(written->text, "# Investigación: Riego\n\nTodo el riego.");
  EXPECT_EQ(written->tokens, 18u);
  const auto prompts = sent_prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_TRUE(prompts[1].starts_with(std::string(texts::kDocumentAsk) + "Investigación: Riego»"));
  EXPECT_NE(prompts[1].find("Encargo: Riego por goteo en casa\n\nMaterial leído:\n[Fuente: "), std::string::npos);
}

TEST_F(StructuredDocumentTest, AFailedSectionReturnsTheDriversErrorAndNothingWritten) {
  fake_.peer().enqueue("generate", text_answer(design_answer("T", {"Uno", "Dos", "Tres"})));
  fake_.peer().enqueue("generate", text_answer("## Uno\nbien"));
  // The second section fails after the first was written; the caller gets the error alone, without
  // the finished part.
  fake_.peer().enqueue("generate", peers::status_answer(404, R"({"error":{"code":404}})"));
  auto written = write_structured_document(job(events_.channel()));
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().find("HTTP 404"), std::string::npos) << written.error();
}

TEST_F(StructuredDocumentTest, APoisonedPlanSkipsOnlyThePlanUpdate) {
  // A plan that cannot be locked must not cost the document: the writer goes on and merely sends
  // no plan messages.
  kavro::testing::poison(*plan_);
  fake_.peer().enqueue("generate", text_answer(design_answer("T", {"Uno", "Dos", "Tres"})));
  for (const char* s : {"## Uno\na", "## Dos\nb", "## Tres\nc"}) fake_.peer().enqueue("generate", text_answer(s));
  auto written = write_structured_document(job(events_.channel()));
  ASSERT_TRUE(written.has_value()) << written.error();
  for (const json& m : messages()) EXPECT_FALSE(m.contains("plan"));
}

}  // namespace
}  // namespace kavro::vertex::research
