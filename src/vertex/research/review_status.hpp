#pragma once
// The texts the research reviews write into their records and later decide on: the `status` of
// a fact audit or a factual review, and the `coverage` of a reviewed research answer.
#include <string_view>

namespace kavro::vertex::research {

namespace review_status {
inline constexpr std::string_view kCompleted = "COMPLETED";
inline constexpr std::string_view kUnavailable = "UNAVAILABLE";
}  // namespace review_status

namespace review_coverage {
inline constexpr std::string_view kPartial = "PARTIAL";
inline constexpr std::string_view kDeclaredLimits = "MODEL_REVIEWED_WITH_DECLARED_LIMITS";
inline constexpr std::string_view kObjectiveCoverage = "MODEL_REVIEWED_OBJECTIVE_COVERAGE";
}  // namespace review_coverage

}  // namespace kavro::vertex::research
