/*
 * Folds the outcome of a review into the turn's answer, in place. The token count is raised before
 * the outcome is looked at; then a reviewed report overwrites the draft's members, or a failure
 * keeps the draft's text and marks it. Both branches set research_quality, which therefore holds
 * either the review's metadata or the record of the error.
 */
#include "vertex/research/research_quality.hpp"

#include <nlohmann/json.hpp>

#include "common/saturating_add.hpp"
#include "vertex/research/model_access.hpp"
#include "vertex/research/review_status.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

// Gives a copy, and null for an absent member or a non-object, so the caller may overwrite the
// source afterwards.
json copied_member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto member = object.find(key);
  return member == object.end() ? json() : *member;
}

}  // namespace

void research_quality_metadata(json& answer, const std::expected<json, std::string>& outcome,
                               std::uint64_t review_tokens, std::uint64_t& turn_tokens) {
  turn_tokens = common::saturating_add(turn_tokens, review_tokens);
  if (!answer.is_object()) answer = json::object();
  if (outcome) {
    const json& reviewed = *outcome;
    const json metadata = copied_member(reviewed, "review_metadata");
    if (metadata.is_object() && metadata.value("coverage", json()) == review_coverage::kPartial) {
      answer["verification"] = "PARTIAL_RESEARCH_COVERAGE";
    }
    // An absent member is written as null, so no value of the draft stays beside the reviewed
    // report.
    for (const char* key : {"content", "parts", "usage", "chunks"}) answer[key] = copied_member(reviewed, key);
    answer["research_quality"] = metadata;
    answer["thinking"] = copied_member(reviewed, "thinking");
    return;
  }
  answer["verification"] = "PARTIAL_RESEARCH_QUALITY";
  answer["research_quality"] = json{{"error", outcome.error()},
                                    {"status", "NOT_COMPLETED"},
                                    {"total_observed_tokens", review_tokens},
                                    {"unobserved_provider_usage", "NOT_ESTIMATED"}};
  // Taken before content is overwritten below. A draft that is not a text leaves only the warning
  // and its blank line.
  const json draft = copied_member(answer, "content");
  const std::string warned = std::string(kUnreviewedWarning) + "\n\n" + (draft.is_string() ? draft.get<std::string>() : "");
  // The parts carry the same text as the content: whatever reads the message from either shows
  // the warning, and no copy of the draft without it remains.
  answer["content"] = warned;
  answer["parts"] = json::array({json{{"text", warned}}});
}

}  // namespace kavro::vertex::research
