/*
 * Checks how the outcome of a review is merged into a draft answer, which is changed in place
 * together with the turn's token counter. A successful review replaces the content and clears the
 * fields derived from the draft, while a failed one keeps the draft under a warning and records
 * the error.
 */
#include "vertex/research/research_quality.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

json draft() {
  return {{"content", "Borrador"}, {"finish_reason", "STOP"}, {"model", "gemini-3.7-flash"}, {"parts", {"p"}},
          {"verification", "GENERATED_UNVERIFIED"}};
}

TEST(ResearchQualityMetadataTest, AReviewedReportReplacesTheDraftWithItsMetadata) {
  struct Case {
    const char* coverage;
    const char* verification;
  };
  // Only PARTIAL coverage changes the verification value; the other coverage leaves the draft's
  // own value in place.
  for (const Case c : {Case{"PARTIAL", "PARTIAL_RESEARCH_COVERAGE"},
                       Case{"MODEL_REVIEWED_WITH_DECLARED_LIMITS", "GENERATED_UNVERIFIED"}}) {
    json answer = draft();
    std::uint64_t turn_tokens = 100;
    const json reviewed{{"content", "Revisado"}, {"model", "otro"}, {"review_metadata", {{"coverage", c.coverage}}},
                        {"usage", {{"totalTokenCount", 9}}}};
    research_quality_metadata(answer, reviewed, 40, turn_tokens);
    // The counter grows by the 40 passed in, not by the 9 in the review's usage.
    EXPECT_EQ(turn_tokens, 140u);
    // Comparing the whole object also proves that review_metadata isn't copied under its own name
    // and that the draft's model survives over "otro".
    EXPECT_EQ(answer, (json{{"chunks", nullptr}, {"content", "Revisado"}, {"finish_reason", "STOP"},
                            {"model", "gemini-3.7-flash"}, {"parts", nullptr},
                            {"research_quality", {{"coverage", c.coverage}}}, {"thinking", nullptr},
                            {"usage", {{"totalTokenCount", 9}}}, {"verification", c.verification}}));
  }
}

TEST(ResearchQualityMetadataTest, AFailedReviewLeavesTheDraftUnderTheWarning) {
  json answer = draft();
  answer["parts"] = json::array({json{{"text", "Borrador"}}});
  // One below the maximum, so adding 7 would wrap around to 5; the counter must stop at the
  // maximum instead.
  std::uint64_t turn_tokens = std::numeric_limits<std::uint64_t>::max() - 1;
  research_quality_metadata(answer, std::unexpected(std::string("RESEARCH_REVIEW_TIME_BUDGET")), 7, turn_tokens);
  EXPECT_EQ(turn_tokens, std::numeric_limits<std::uint64_t>::max());
  const std::string warned = std::string(kUnreviewedWarning) + "\n\nBorrador";
  EXPECT_EQ(answer["content"], warned);
  // The parts say what the content says: no unwarned copy of the draft is left in the message.
  EXPECT_EQ(answer["parts"], json::array({json{{"text", warned}}}));
  EXPECT_EQ(answer["verification"], "PARTIAL_RESEARCH_QUALITY");
  EXPECT_EQ(answer["research_quality"], (json{{"error", "RESEARCH_REVIEW_TIME_BUDGET"}, {"status", "NOT_COMPLETED"},
                                               {"total_observed_tokens", 7}, {"unobserved_provider_usage", "NOT_ESTIMATED"}}));

  // Content that isn't a string counts as empty text, so the warning stands alone, and parts is
  // created to match it.
  json no_text{{"content", 5}};
  std::uint64_t none = 0;
  research_quality_metadata(no_text, std::unexpected(std::string("x")), 0, none);
  EXPECT_EQ(no_text["content"], std::string(kUnreviewedWarning) + "\n\n");
  EXPECT_EQ(no_text["parts"], json::array({json{{"text", no_text["content"]}}}));
}

}  // namespace
}  // namespace kavro::vertex::research
