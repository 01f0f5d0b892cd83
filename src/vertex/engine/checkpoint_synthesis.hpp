#pragma once
// The end of a turn whose resource envelope ran out with time left: the partial-result report,
// to which the model adds, in one tool-less call, a substantive partial report written only from
// the turn's bounded receipts (finalization_receipts).
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"
#include "vertex/engine/turn_state.hpp"

namespace kavro::vertex {

// The turn's result under RESOURCE_ENVELOPE_REACHED, with "checkpoint_synthesis" saying whether
// the model's synthesis was added.
nlohmann::json checkpoint_synthesis(TurnState& state);

}  // namespace kavro::vertex
