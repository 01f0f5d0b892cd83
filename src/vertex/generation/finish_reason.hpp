#pragma once
// The `finish_reason` of a generation result, as the cloud model gives it (finishReason). The
// model may give other texts; they read as none of these.
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "records/enum.hpp"

namespace kavro::vertex {

// STOP        the model ended its answer
// MAX_TOKENS  the output token limit cut the answer
KAVRO_ENUM(FinishReason, STOP, MAX_TOKENS);

// The reason a result's `finish_reason` value names, or nothing for any other value.
std::optional<FinishReason> finish_reason_of(const nlohmann::json& value);

}  // namespace kavro::vertex
