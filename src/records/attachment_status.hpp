#pragma once
// The `status` of the analysis record of a chat's attachment, as far as a turn reads it.
#include <string_view>

namespace kavro::records::attachment_status {

// Neither gives its digest to a turn.
inline constexpr std::string_view kLocalAnalysisBlocked = "LOCAL_ANALYSIS_BLOCKED";   // its local analysis was blocked
inline constexpr std::string_view kLocalOnlyNotAnalyzed = "LOCAL_ONLY_NOT_ANALYZED";  // it waits for local analysis

}  // namespace kavro::records::attachment_status
