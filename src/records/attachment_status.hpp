#pragma once
// The `status` of a chat's attachment record, as far as the intake and a turn read it.
#include <string_view>

namespace kavro::records::attachment_status {

// Neither gives its digest to a turn.
inline constexpr std::string_view kLocalAnalysisBlocked = "LOCAL_ANALYSIS_BLOCKED";   // its local analysis was blocked
inline constexpr std::string_view kLocalOnlyNotAnalyzed = "LOCAL_ONLY_NOT_ANALYZED";  // it waits for local analysis

// The local analysis result is the attachment's content.
inline constexpr std::string_view kLocalAnalysisReady = "LOCAL_ANALYSIS_READY";

// Content that travels inline with the message: counted against the inline budget of a send.
inline constexpr std::string_view kReadyNotAnalyzed = "READY_NOT_ANALYZED";          // the file's own bytes
inline constexpr std::string_view kReadyImageDerivative = "READY_IMAGE_DERIVATIVE";  // a reduced image (its preview)

}  // namespace kavro::records::attachment_status
