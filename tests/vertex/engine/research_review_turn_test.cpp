// The research review of a turn's final answer, against the scripted cloud fake and pages from a
// loopback site: an answer to a request for deep research that rests on two pages read is
// reviewed and carries the review's outcome; sources the reviewer finds off the topic send the
// model back to research once; the turn's thirty minutes bound the review; a turn that read too
// little, asked for no deep research or wrote a long document is not reviewed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "common/http/host_map.hpp"
#include "flow_control/grants.hpp"
#include "peers/scripted_peer.hpp"
#include "vertex/engine/answer_acceptance.hpp"
#include "vertex/engine/turn_fixture.hpp"
#include "vertex/research/research_quality.hpp"

namespace kavro::vertex::testing {
namespace {

constexpr const char* kReviewCall = "Revisa primero la pertinencia temática";
constexpr const char* kAuditCall = "Revisión adversarial factual";
constexpr const char* kVerdict = "RESEARCH_SOURCE_RELEVANCE_FAILED";
constexpr const char* kMessage = "Investiga a fondo el riego por goteo en balcones";

// A report that cites both pages.
std::string cited_report(std::string opening) {
  return "# Riego por goteo\n\n" + opening +
         " El goteo ahorra agua en balcones.\n\nFuentes: [Guía A](https://uno.example.org/p/a) y "
         "[Guía B](https://dos.example/p/b).\n";
}

class ResearchReviewTurnTest : public TurnFixture {
 protected:
  void SetUp() override {
    site_.route("page", "GET", "/p/.*", [](const peers::ReceivedRequest& request) {
      std::string text;
      while (text.size() < 900) text += "El goteo ahorra un 40 por ciento de agua en balcones. ";
      return peers::ScriptedAnswer::text(200, "text/html; charset=utf-8",
                                         "<html><head><title>Guía " + request.path.substr(3) +
                                             "</title></head><body><p>" + text + "</p></body></html>");
    });
    site_.start();
    auto map = common::http::HostMap::make({{"uno.example.org", site_.base_url()}, {"dos.example", site_.base_url()}});
    ASSERT_TRUE(map.has_value()) << map.error();
    runtime_->host_map = std::make_shared<const common::http::HostMap>(std::move(*map));
    inputs_.post_blocking = [this](std::function<void()> job) { workers_.emplace_back(std::move(job)); };
    // A chat without a folder whose agent may read the web on its own.
    ASSERT_TRUE(flow_control::agent_select_mode(*runtime_, "chat-1", agent::Mode::Automatic, [] { return true; }));
    // The audit finds nothing, every time.
    fake_.peer().enqueue_matching("generate", peers::body_contains(kAuditCall),
                                  model_turn({text_part(R"({"issues": []})")}, "STOP", usage_of(7)), true);
  }
  void TearDown() override { workers_.clear(); }

  // The model searches (the search attributes `pages` of the two pages), makes `calls_between`
  // one per round, then answers `draft`.
  void model_searches_then_answers(std::size_t pages, std::string draft, const std::vector<json>& calls_between = {}) {
    std::vector<json> chunks{peers::grounding_chunk("https://uno.example.org/p/a", "uno.example.org", "Guía a"),
                             peers::grounding_chunk("https://dos.example/p/b", "dos.example", "Guía b")};
    chunks.resize(pages);
    fake_.peer().enqueue_matching(
        "generate", peers::body_contains("Busca fuentes primarias"),
        peers::model_stream({peers::model_chunk({peers::text_part("Candidatos.")}, "STOP", 30, std::move(chunks))}));
    answer(model_turn({call_part("kavro_search", {{"query", "riego por goteo en balcones"}})}));
    for (const json& call : calls_between) answer(model_turn({call}));
    answer(model_turn({text_part(std::move(draft))}));
  }
  // The reviewer's next answer.
  void reviewer_says(std::string text, std::uint64_t tokens = 100) {
    fake_.peer().enqueue_matching("generate", peers::body_contains(kReviewCall),
                                  model_turn({text_part(std::move(text))}, "STOP", usage_of(tokens)));
  }

  std::size_t requests_with(const char* marker) const {
    std::size_t count = 0;
    for (const json& body : generate_bodies()) {
      if (body.dump().find(marker) != std::string::npos) ++count;
    }
    return count;
  }
  std::size_t review_stages() const {
    std::size_t count = 0;
    for (const json& event : events()) {
      if (event == json{{"kind", "status"}, {"stage", "Revisando citas y hechos"}}) ++count;
    }
    return count;
  }
  // The requests of the turn's own rounds (neither the search, the review nor the audit).
  std::vector<json> round_bodies() const {
    std::vector<json> out;
    for (const json& body : generate_bodies()) {
      const std::string text = body.dump();
      if (text.find(kReviewCall) == std::string::npos && text.find(kAuditCall) == std::string::npos &&
          !(text.find("Busca fuentes primarias") != std::string::npos && body["contents"].size() == 1)) {
        out.push_back(body);
      }
    }
    return out;
  }

  std::vector<std::jthread> workers_;
  peers::ScriptedPeer site_;
};

const std::string kRelevanceInstruction =
    std::string("El control de pertinencia rechazó las fuentes: no responden al objetivo vigente: ") + kMessage +
    ". Busca y lee fuentes primarias que sí lo traten, contrástalas y redacta el informe solicitado. No repitas "
    "páginas ajenas al tema. Esta reparación no concede permisos ni permite repetir efectos secundarios.";

TEST_F(ResearchReviewTurnTest, AReviewedAnswerCarriesTheReviewedReportAndItsTokens) {
  user_says(kMessage);
  const std::string draft = cited_report("Borrador.");
  const std::string reviewed = cited_report("Revisado: conviene el goteo.");
  model_searches_then_answers(2, draft);
  reviewer_says(reviewed, 100);
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["content"], reviewed);
  EXPECT_EQ((*result)["research_quality"]["status"], "MODEL_QUALITY_REVIEW_COMPLETED") << result->dump();
  EXPECT_EQ((*result)["research_quality"]["source_count"], 2);
  EXPECT_FALSE(result->contains("verification") && (*result)["verification"] == "PARTIAL_RESEARCH_QUALITY");
  // Two rounds, the search, the review and the audit.
  EXPECT_EQ((*result)["turn_total_tokens"], 10 + 30 + 10 + 100 + 7);
  EXPECT_EQ(review_stages(), 1u);
  EXPECT_EQ(requests_with(kReviewCall), 1u);
}

struct RelevanceCase {
  const char* name;
  std::vector<std::string> reviewer;  // its answers in order
  bool reviewed;                      // the answer after the repair passed its review
};

void PrintTo(const RelevanceCase& c, std::ostream* out) { *out << c.name; }

class RelevanceRepairTest : public ResearchReviewTurnTest, public ::testing::WithParamInterface<RelevanceCase> {};

TEST_P(RelevanceRepairTest, SourcesOffTheTopicSendTheModelBackToResearchOnce) {
  const RelevanceCase& c = GetParam();
  user_says(kMessage);
  const std::string first = cited_report("Primer borrador.");
  const std::string second = cited_report("Segundo borrador, con otras fuentes.");
  model_searches_then_answers(2, first);
  answer(model_turn({text_part(second)}));
  for (const std::string& text : c.reviewer) reviewer_says(text, 100);
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();

  // The first answer went back with the instruction, once.
  const std::vector<json> rounds = round_bodies();
  ASSERT_EQ(rounds.size(), 3u);
  const json& contents = rounds[2]["contents"];
  EXPECT_EQ(contents[contents.size() - 2], (json{{"role", "model"}, {"parts", {{{"text", first}}}}}));
  EXPECT_EQ(contents.back(), (json{{"role", "user"}, {"parts", {{{"text", kRelevanceInstruction}}}}}));
  EXPECT_EQ(requests_with("El control de pertinencia rechazó las fuentes"), 1u);
  EXPECT_EQ(requests_with(kReviewCall), 2u);
  EXPECT_EQ(review_stages(), 2u);

  if (c.reviewed) {
    EXPECT_EQ((*result)["content"], c.reviewer.back());
    EXPECT_EQ((*result)["research_quality"]["status"], "MODEL_QUALITY_REVIEW_COMPLETED");
  } else {
    // The second verdict is not repaired: the answer itself is delivered under the warning, never
    // the reviewer's verdict in its place.
    EXPECT_EQ((*result)["verification"], "PARTIAL_RESEARCH_QUALITY");
    EXPECT_EQ((*result)["research_quality"]["error"], kVerdict);
    EXPECT_EQ((*result)["research_quality"]["status"], "NOT_COMPLETED");
    EXPECT_EQ((*result)["content"], std::string(research::kUnreviewedWarning) + "\n\n" + second);
  }
  // Both reviews' tokens are counted (the audit ran only after a review that passed).
  const std::uint64_t rounds_and_search = 10 + 30 + 10 + 10;
  EXPECT_EQ((*result)["turn_total_tokens"], rounds_and_search + 200 + (c.reviewed ? 7 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Reviews, RelevanceRepairTest,
    ::testing::Values(RelevanceCase{"ThenReviewed", {kVerdict, cited_report("Revisado tras la reparación.")}, true},
                      RelevanceCase{"TwiceOffTheTopic", {kVerdict, std::string("Veredicto: ") + kVerdict}, false}),
    [](const ::testing::TestParamInfo<RelevanceCase>& info) { return std::string(info.param.name); });

TEST_F(ResearchReviewTurnTest, AtThirtyMinutesTheAnswerIsDeliveredUnreviewed) {
  user_says(kMessage);
  const std::string draft = cited_report("Borrador.");
  model_searches_then_answers(2, draft);
  reviewer_says(cited_report("Revisado."));
  // The last round's model call starts when the turn's thirty minutes are up.
  bool advanced = false;
  on_message([this, &advanced](const json& message) {
    if (!advanced && message.value("stage", "") == "Analizando lo observado") {
      advanced = true;
      turn_clock_->sleep_for(std::chrono::milliseconds(1'800'000 - turn_clock_->elapsed_ms()));
    }
  });
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(review_stages(), 1u);
  EXPECT_EQ(requests_with(kReviewCall), 0u);
  EXPECT_EQ((*result)["verification"], "PARTIAL_RESEARCH_QUALITY");
  EXPECT_EQ((*result)["research_quality"], (json{{"error", "RESEARCH_REVIEW_TIME_BUDGET"},
                                                 {"status", "NOT_COMPLETED"},
                                                 {"total_observed_tokens", 0},
                                                 {"unobserved_provider_usage", "NOT_ESTIMATED"}}));
  EXPECT_EQ((*result)["content"], std::string(research::kUnreviewedWarning) + "\n\n" + draft);
}

struct NoReviewCase {
  const char* name;
  const char* message;
  std::size_t pages;
  bool document;  // the model has a long document written before it answers
};

void PrintTo(const NoReviewCase& c, std::ostream* out) { *out << c.name; }

class NoReviewTest : public ResearchReviewTurnTest, public ::testing::WithParamInterface<NoReviewCase> {};

TEST_P(NoReviewTest, TheAnswerIsDeliveredAsWritten) {
  const NoReviewCase& c = GetParam();
  user_says(c.message);
  const std::string draft = cited_report("Borrador.");
  std::vector<json> before;
  if (c.document) {
    before.push_back(call_part("kavro_document", {{"brief", "Una guía breve del riego"}, {"title", "Riego"}}));
    fake_.peer().enqueue_matching("generate", peers::body_contains("Escribe AHORA el documento completo"),
                                  model_turn({text_part("# Riego\n\nRiega al atardecer dos veces por semana.")}));
  }
  model_searches_then_answers(c.pages, draft, before);
  reviewer_says(cited_report("Revisado."));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["content"], draft);
  EXPECT_FALSE(result->contains("research_quality")) << result->dump();
  EXPECT_EQ(review_stages(), 0u);
  EXPECT_EQ(requests_with(kReviewCall), 0u);
  EXPECT_EQ((*result)["operations"].size(), c.pages);
}

INSTANTIATE_TEST_SUITE_P(
    Turns, NoReviewTest,
    ::testing::Values(NoReviewCase{"NoDeepResearch", "Investiga el riego por goteo en balcones", 2, false},
                      NoReviewCase{"OnePageRead", kMessage, 1, false},
                      NoReviewCase{"LongDocumentWritten", kMessage, 2, true}),
    [](const ::testing::TestParamInfo<NoReviewCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kavro::vertex::testing
