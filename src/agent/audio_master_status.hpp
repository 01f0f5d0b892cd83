#pragma once
// The `status` of the `verification` in the result of an "audio_master" operation, as far as it
// is read.
#include <string_view>

namespace kavro::agent::audio_master_status {

// The measured master meets its loudness target and stays under its peak ceiling.
inline constexpr std::string_view kTargetMetMeasured = "TARGET_MET_MEASURED";

}  // namespace kavro::agent::audio_master_status
