#pragma once
// The `status` of a turn record's `checkpoint_synthesis`: how a turn stopped at its resource
// checkpoint summed up its partial results.
#include <string_view>

namespace kavro::vertex::checkpoint_synthesis_status {

// A model call, without tools, wrote the summary of the observed results.
inline constexpr std::string_view kModelSynthesis = "MODEL_SYNTHESIS_OF_OBSERVED_PARTIAL_RESULTS";
// That call failed; the native results are kept as they are.
inline constexpr std::string_view kUnavailable = "UNAVAILABLE_NATIVE_RESULTS_PRESERVED";

}  // namespace kavro::vertex::checkpoint_synthesis_status
