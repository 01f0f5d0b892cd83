#pragma once
// The end of a turn whose resource envelope ran out with time left: the partial-result report,
// to which the model adds, in one tool-less call, a substantive partial report written only from
// the turn's bounded receipts.
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"
#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// The receipts the model may use: {"failed": up to 8 FAILED operations, oldest first, each
// {capability, error, target}; "objective"; "observed": up to 12 COMPLETED operations, newest
// first, each {capability, operation_id, path, profile, result} with a result "text" cut to
// 4,000 characters and marked "BOUNDED_FINALIZATION_EXCERPT"}.
nlohmann::json finalization_receipts(std::string_view objective, const std::vector<agent::Operation>& operations);

// The turn's result under RESOURCE_ENVELOPE_REACHED, with "checkpoint_synthesis" saying whether
// the model's synthesis was added.
nlohmann::json checkpoint_synthesis(TurnState& state);

}  // namespace kavro::vertex
