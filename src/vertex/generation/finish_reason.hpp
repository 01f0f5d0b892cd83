#pragma once
// The `finish_reason` of a generation result, as the cloud model gives it (finishReason).
#include <string_view>

namespace kavro::vertex::finish_reason {

inline constexpr std::string_view kStop = "STOP";             // the model ended its answer
inline constexpr std::string_view kMaxTokens = "MAX_TOKENS";  // the output token limit cut the answer

}  // namespace kavro::vertex::finish_reason
