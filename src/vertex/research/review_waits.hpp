#pragma once
// What the research review and the fact audit share: the pages a turn read, and the two waits on
// the cloud service (the official token count and a long analysis call) that end at the review's
// one deadline, the turn's start plus 1,800 s on the caller's wait clock. A wait that starts
// after the deadline ends at once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/operation.hpp"
#include "common/wait_clock.hpp"
#include "vertex/generation/generation_driver.hpp"
#include "vertex/research/model_access.hpp"

namespace kavro::vertex::research {

inline constexpr std::string_view kReviewTimeBudget = "RESEARCH_REVIEW_TIME_BUDGET";
inline constexpr std::chrono::seconds kReviewDeadlineAfterStart{1'800};
inline constexpr std::uint64_t kReviewSourceBudget = 200'000;
inline constexpr std::uint64_t kSpecialistOutputTokens = 65'000;
inline constexpr std::size_t kReadSourceMinCharacters = 400;

using Deadline = common::WaitClock::TimePoint;

// The completed web reads whose result `text` has at least 400 characters, the first of each
// result `url` (the empty text when it is not a text), in order.
std::vector<const agent::Operation*> select_read_sources(std::span<const agent::Operation> operations);

// The read sources' records for the reviewer and the fact audit, each text within its fair share
// of 200,000 characters.
nlohmann::json review_source_records(std::span<const agent::Operation* const> sources);

// The official token count of `contents` for the access's model, or its error, or
// "RESEARCH_REVIEW_TIME_BUDGET" when the deadline comes first (the count is abandoned).
std::expected<std::uint64_t, std::string> count_review_tokens_within_budget(const ModelAccess& access,
                                                                            Deadline deadline,
                                                                            const nlohmann::json& contents);

// The specialist driver's call raced against the deadline: its answer, its error text, or
// "RESEARCH_REVIEW_TIME_BUDGET" when the deadline comes first, the call then being stopped
// and waited for. The chat's stop (access.stop_flag) stops the call as well. `call`'s own stop
// flag is replaced.
std::expected<nlohmann::json, std::string> specialist_call_within_deadline(const ModelAccess& access,
                                                                          Deadline deadline,
                                                                          const nlohmann::json& contents,
                                                                          GenerationCall call);

// The review's model call at "HIGH" with 65,000 output tokens, its streamed text kept in a
// private buffer. On success `fallback_answer` becomes a copy of the answer; on failure, when
// text was streamed, {content, finish_reason "INTERRUPTED", model, thinking "HIGH"}.
std::expected<nlohmann::json, std::string> generate_review_within_budget(const ModelAccess& access, Deadline deadline,
                                                                        const nlohmann::json& contents,
                                                                        nlohmann::json& fallback_answer);

// The text split at Unicode white space, the pieces joined by one space.
std::string str_slice_list_join_space(std::string_view text);

}  // namespace kavro::vertex::research
