/*
 * Drives review_research against a scripted peer, from input limits to the finished report. A run
 * may first be refused on its size or token count; then one generate call returns the reviewed
 * report and a second audits its claims. Audit findings or missing citations lead to a patch or a
 * repair, followed by another audit. Scripted answers are consumed in order, so each test must
 * enqueue them in the order the review asks for them.
 */
#include "vertex/research/research_review.hpp"

#include <gtest/gtest.h>

#include "common/digest.hpp"
#include "common/utf8.hpp"
#include "deadline_clock.hpp"
#include "vertex/research/research_texts.hpp"
#include "writer_fixture.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

// Builds a completed web_read operation, the form in which the review receives a page. The digest
// is computed from the same text, so the two always agree.
agent::Operation page(std::string id, std::string url, std::string text) {
  agent::Operation operation;
  operation.id = std::move(id);
  operation.status = records::OperationStatus::COMPLETED;
  operation.proposal.capability = "web_read";
  operation.result = json{{"sha256", common::sha256_hex(text)}, {"substantive_text", true}, {"text", text}, {"url", url}};
  return operation;
}

const std::string kPageA = "El fabricante indica que el tubo de goteo dura diez años al sol directo. " + std::string(400, 'a');
const std::string kPageB = "Un gotero de 2 litros por hora basta para una maceta mediana en verano. " + std::string(400, 'b');

// The claim has a line of its own, which the audit addresses as R3, so a test can swap that one
// line. Passing false for both_links leaves a report that cites only page A.
std::string report(bool both_links = true, std::string claim = "El tubo de goteo dura diez años al sol directo.") {
  return "# Riego por goteo\n\nResumen: conviene el goteo para macetas en casa.\n" + claim + "\n" +
         "Fuentes: [A](https://a.example/guia)" + (both_links ? " y [B](https://b.example/goteros)" : "") + ".\n";
}

// With no argument this is an audit that found nothing.
std::string audit_answer(json issues = json::array()) { return json{{"issues", std::move(issues)}}.dump(); }

class ResearchReviewTest : public WriterFixture {
 protected:
  // The draft is first moved into a member, so it outlives this call even if the input only refers
  // to it. The token total and the fallback answer are pointers to members too, which lets a test
  // read them after the review returns. Operations are taken from the fixture as they are at the
  // call, so a test changes them beforehand.
  ReviewInput input(std::string draft = report()) {
    draft_ = std::move(draft);
    ReviewInput in;
    in.deadline = clock_start() + kReviewDeadlineAfterStart;
    in.access = {&cloud_, &deadline_clock_, "tok-9", "gemini-3.7-flash", &stop_};
    in.objective = "Investigación profunda: riego por goteo";
    in.draft = draft_;
    in.operations = operations_;
    in.token_total = &token_total_;
    in.fallback_answer = &fallback_;
    in.tokens_used = 1'000;
    return in;
  }
  // The user text of each generate request after the first content.
  std::string last_text_of_request(std::size_t n) const { return sent_prompts().at(n); }

  std::vector<agent::Operation> operations_{page("op-1", "https://a.example/guia", kPageA),
                                            page("op-2", "https://b.example/goteros", kPageB)};
  std::string draft_;
  DeadlineClock deadline_clock_;
  std::uint64_t token_total_ = 0;
  // Stays null until a review writes to it, and keeps its value between reviews within one test.
  json fallback_;
};

TEST_F(ResearchReviewTest, AReviewedReportThatPassesEveryCheckCarriesItsMetadata) {
  // The first answer is the reviewed report, the second its audit. Their 100 and 20 tokens make
  // the 120 expected below; the 1,000 already used in the input are not part of it.
  fake_.peer().enqueue("generate", text_answer(report(), "STOP", 100));
  fake_.peer().enqueue("generate", text_answer(audit_answer(), "STOP", 20));
  auto reviewed = review_research(input());
  ASSERT_TRUE(reviewed.has_value()) << reviewed.error();
  EXPECT_EQ((*reviewed)["content"], report());
  EXPECT_EQ((*reviewed)["review_total_tokens"], 120);
  const json& metadata = (*reviewed)["review_metadata"];
  EXPECT_EQ(metadata["coverage"], "MODEL_REVIEWED_OBJECTIVE_COVERAGE");
  EXPECT_EQ(metadata["native_citations_checked"], 2);
  EXPECT_EQ(metadata["factual_review_pending"], false);
  EXPECT_EQ(metadata["source_count"], 2);
  // Characters are counted as Unicode scalars, not bytes: the ñ in page A takes two bytes but
  // counts once.
  EXPECT_EQ(metadata["source_characters_provided_total"], common::scalar_count(kPageA) + common::scalar_count(kPageB));
  EXPECT_EQ(metadata["reviewed_sha256"], common::sha256_hex(report()));
  EXPECT_EQ(metadata["citation_correction_attempted"], false);
  EXPECT_EQ(fallback_["content"], report());

  const std::string first = last_text_of_request(0);
  ASSERT_TRUE(first.starts_with(texts::kReviewInstruction));
  // The JSON follows the instruction with nothing in between, so cutting off exactly the
  // instruction's length must leave a text that parses.
  const json request = json::parse(first.substr(texts::kReviewInstruction.size()));
  EXPECT_EQ(request["draft"], report());
  EXPECT_EQ(request["actually_read_sources"].size(), 2u);
  EXPECT_EQ(request["other_native_evidence"], json::array());
  EXPECT_EQ(texts::kReviewInstruction.size(), 3'861u);
}

TEST_F(ResearchReviewTest, RefusesInputsOutsideItsBoundsBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::size_t pages;
    std::size_t draft_bytes;
  };
  // Each case breaks one limit. A draft of exactly 100,000 bytes is accepted, as the next test
  // shows by getting as far as the token count.
  for (const Case c : {Case{"one page", 1, 10}, Case{"33 pages", 33, 10}, Case{"draft over 100,000 bytes", 2, 100'001}}) {
    operations_.clear();
    for (std::size_t i = 0; i < c.pages; ++i) {
      operations_.push_back(page("op-" + std::to_string(i), "https://p" + std::to_string(i) + ".example/", kPageA));
    }
    EXPECT_EQ(review_research(input(std::string(c.draft_bytes, 'd'))).error(), "RESEARCH_REVIEW_INPUT_BOUNDARY") << c.name;
  }
  // The refusal comes before any traffic, and no fallback is written.
  EXPECT_TRUE(fake_.peer().received().empty());
  EXPECT_TRUE(fallback_.is_null());
}

TEST_F(ResearchReviewTest, AdmitsACountUpToTheEnvelopeExactly) {
  // One token above the limit is refused before any generate call. At 1,182,616 the review goes
  // on, which shows in the different error: it now fails on the MAX_TOKENS finish of the generated
  // answer.
  fake_.peer().enqueue("count", peers::ScriptedAnswer::json(200, R"({"totalTokens": 1182617})"));
  EXPECT_EQ(review_research(input(std::string(100'000, 'd'))).error(), "RESEARCH_REVIEW_RESOURCE_BUDGET");
  EXPECT_EQ(fake_.peer().count("generate"), 0u);
  fake_.peer().enqueue("count", peers::ScriptedAnswer::json(200, R"({"totalTokens": 1182616})"));
  fake_.peer().enqueue("generate", text_answer("Corto", "MAX_TOKENS"));
  EXPECT_EQ(review_research(input()).error(), "RESEARCH_REVIEW_INCOMPLETE_FINISH:MAX_TOKENS");
}

TEST_F(ResearchReviewTest, RefusesAFirstAnswerThatCallsToolsOrFindsTheSourcesOffTopic) {
  struct Case {
    const char* name;
    peers::ScriptedAnswer answer;
    std::string error;
  };
  const std::vector<Case> cases{
      {"tool call", peers::model_stream({peers::model_chunk({peers::call_part("kavro_search", {{"q", "x"}})}, "STOP")}),
       "RESEARCH_REVIEW_TOOLS_NOT_ALLOWED"},
      {"marker in the middle", text_answer(report() + "\nRESEARCH_SOURCE_RELEVANCE_FAILED\n" + report()),
       "RESEARCH_SOURCE_RELEVANCE_FAILED"},
  };
  for (const Case& c : cases) {
    fake_.peer().enqueue("generate", c.answer);
    EXPECT_EQ(review_research(input()).error(), c.error) << c.name;
  }
  // The refused text was still stored as the fallback, marker included.
  EXPECT_NE(fallback_["content"].get<std::string>().find("RESEARCH_SOURCE_RELEVANCE_FAILED"), std::string::npos);
}

TEST_F(ResearchReviewTest, PatchesABoundFindingAndReauditsOnlyThePatchedLine) {
  // Page A says ten years, so this claim contradicts it and gives the audit something to correct.
  const std::string wrong = "El tubo de goteo dura veinte años al sol directo.";
  fake_.peer().enqueue("generate", text_answer(report(true, wrong), "STOP", 10));
  // The finding names the line by claim_id and carries its new wording. Putting the replacement in
  // place of R3 gives exactly report(), which the checks below compare against.
  const json issue{{"claim_id", "R3"}, {"correction", "Dura diez años."}, {"passage_ids", {"S0G0P0"}},
                   {"replacement", "El tubo de goteo dura diez años al sol directo."}};
  fake_.peer().enqueue("generate", text_answer(audit_answer(json::array({issue})), "STOP", 10));
  fake_.peer().enqueue("generate", text_answer(audit_answer(), "STOP", 10));
  auto reviewed = review_research(input(report(true, wrong)));
  ASSERT_TRUE(reviewed.has_value()) << reviewed.error();
  EXPECT_EQ((*reviewed)["content"], report());
  // Parts must carry the patched text as well, or a reader of parts would still see the wrong
  // claim.
  EXPECT_EQ((*reviewed)["parts"], json::array({{{"text", report()}}}));
  const json& metadata = (*reviewed)["review_metadata"];
  EXPECT_EQ(metadata["factual_report_repair"]["original_report_preserved"], report(true, wrong));
  EXPECT_EQ(metadata["initial_factual_review"]["issues"].size(), 1u);
  // Since only R3 changed, the second audit is limited to it, both in the recorded scope and in
  // the request.
  EXPECT_EQ(metadata["factual_review"]["scope"], json::array({"R3"}));
  EXPECT_EQ(metadata["citation_correction_attempted"], true);
  EXPECT_EQ(fallback_["content"], report());
  const json reaudit = json::parse(last_text_of_request(2).substr(texts::kFactAuditInstruction.size()));
  EXPECT_EQ(reaudit["material"]["allowed_claim_ids"], json::array({"R3"}));
}

TEST_F(ResearchReviewTest, RepairsCitationsOnceAndChecksTheFinalReport) {
  // The answers are, in order, a report citing one page, a clean audit, the repaired report and a
  // second audit.
  fake_.peer().enqueue("generate", text_answer(report(false), "STOP", 10));
  fake_.peer().enqueue("generate", text_answer(audit_answer(), "STOP", 10));
  fake_.peer().enqueue("generate", text_answer(report(), "STOP", 10));
  fake_.peer().enqueue("generate", text_answer(audit_answer(), "STOP", 10));
  auto reviewed = review_research(input(report(false)));
  ASSERT_TRUE(reviewed.has_value()) << reviewed.error();
  EXPECT_EQ((*reviewed)["content"], report());
  const std::string repair = last_text_of_request(2);
  EXPECT_TRUE(repair.starts_with(texts::kCitationRepairOpening));
  // The repair request lists both page addresses as a JSON array right after the middle text.
  EXPECT_NE(repair.find(std::string(texts::kCitationRepairMiddle) + R"(["https://a.example/guia","https://b.example/goteros"])"),
            std::string::npos);
  const json reaudit = json::parse(last_text_of_request(3).substr(texts::kFactAuditInstruction.size()));
  // A repair may rewrite any line, so this audit carries no claim list, unlike the one after a
  // patch.
  EXPECT_FALSE(reaudit["material"].contains("allowed_claim_ids"));

  // A repair that still cites one page ends the review with the check's code.
  fake_.peer().enqueue("generate", text_answer(report(false), "STOP", 10));
  fake_.peer().enqueue("generate", text_answer(audit_answer(), "STOP", 10));
  fake_.peer().enqueue("generate", text_answer(report(false), "STOP", 10));
  fake_.peer().enqueue("generate", text_answer(audit_answer(), "STOP", 10));
  EXPECT_EQ(review_research(input(report(false))).error(), "REVIEW_REQUIRES_TWO_ACTUAL_SOURCE_CITATIONS");
}

TEST_F(ResearchReviewTest, APartialCoverageMarkerAndAPendingAuditShowInTheReport) {
  // The marker only sets the coverage to PARTIAL and is removed, so the content starts at the
  // heading. The unreadable audit doesn't end the review either: it is recorded as an error and
  // the report is marked as pending.
  fake_.peer().enqueue("generate", text_answer("RESEARCH_COVERAGE_PARTIAL\n\n" + report(), "STOP", 10));
  fake_.peer().enqueue("generate", text_answer("no es JSON", "STOP", 10));
  auto reviewed = review_research(input());
  ASSERT_TRUE(reviewed.has_value()) << reviewed.error();
  const std::string content = (*reviewed)["content"];
  EXPECT_TRUE(content.starts_with("# Riego por goteo"));
  EXPECT_NE(content.find("## Lo que no pude confirmar"), std::string::npos);
  EXPECT_EQ((*reviewed)["review_metadata"]["coverage"], "PARTIAL");
  EXPECT_EQ((*reviewed)["review_metadata"]["factual_review_pending"], true);
  EXPECT_EQ((*reviewed)["review_metadata"]["factual_review"]["error"], "RESEARCH_FACT_AUDIT_INVALID_JSON");
}

}  // namespace
}  // namespace kavro::vertex::research
