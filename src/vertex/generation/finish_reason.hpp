#pragma once
// The `finish_reason` of a generation result read from its JSON value.
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "records/finish_reason.hpp"

namespace kavro::vertex {

using records::FinishReason;

// The reason a result's `finish_reason` value names, or nothing for any other value.
std::optional<FinishReason> finish_reason_of(const nlohmann::json& value);

}  // namespace kavro::vertex
