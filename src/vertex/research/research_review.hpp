#pragma once
// The review of a research draft the turn's own tool loop wrote: the model corrects the draft
// against the pages the turn actually read, then the corrected report is checked mechanically
// (fact audit and bound patches, the citation check, at most one citation repair by the model,
// one re-audit and at most one further patch). Every wait ends at one deadline, every budgeted
// request is counted first, and the pages shown share a fixed character budget. The model has no
// tools here: an answer that calls one is refused.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/operation.hpp"
#include "vertex/research/review_waits.hpp"

namespace kavro::vertex::research {

inline constexpr std::size_t kReviewMinSources = 2;
inline constexpr std::size_t kReviewMaxSources = 32;
inline constexpr std::size_t kReviewDraftMaxBytes = 100'000;
inline constexpr std::size_t kReviewReportMinBytes = 80;
inline constexpr std::string_view kRelevanceFailed = "RESEARCH_SOURCE_RELEVANCE_FAILED";
inline constexpr std::string_view kCoveragePartialMarker = "RESEARCH_COVERAGE_PARTIAL";

struct ReviewInput {
  Deadline deadline;
  ModelAccess access;  // the model of every count and call of the review
  std::string objective;
  std::string draft;
  std::span<const agent::Operation> operations;
  std::uint64_t* token_total = nullptr;      // the caller's counter
  nlohmann::json* fallback_answer = nullptr;  // what the caller falls back on when the review fails
  std::uint64_t tokens_used = 0;
};

// The reviewed answer (the model answer with `content`, `parts`, `review_total_tokens` and
// `review_metadata`), or the reason code or message that ended the review.
std::expected<nlohmann::json, std::string> review_research(const ReviewInput& input);

// One record per operation that is not a web read: {capability, exit_code, id, path, profile,
// sha256, status, test_count_observed}, result members null when absent.
nlohmann::json review_evidence_records(std::span<const agent::Operation> operations);

}  // namespace kavro::vertex::research
