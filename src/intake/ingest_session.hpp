#pragma once
// The ingest session of a chat: the progress object that the interface polls.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "intake/intake_state.hpp"

namespace kavro::intake {

// Replaces the chat's progress object with `progress`. A poisoned `progress` lock drops the
// object without a word: progress is never worth failing the work that reports it.
void intake_publish_progress(IntakeState& state, std::string_view conversation, nlohmann::json progress);

}  // namespace kavro::intake
