#pragma once
// Repairs that only rewrite text end the repair loop of a turn: the state of the turn is reduced
// to a fingerprint (the open evidence gaps and what is known of each operation), and the same
// fingerprint coming back for the third check in a row says that no repair brought anything new.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"

namespace kavro::response_delivery {

// What ends a turn whose repairs changed only text: the partial result's reason.
inline constexpr std::string_view kTextOnlyRepairsReason = "TWO_TEXT_ONLY_REPAIRS_WITHOUT_NEW_OBSERVATIONS";

// Held by the turn engine for one turn, starting empty.
struct RepairState {
  std::string fingerprint;
  std::uint8_t repeats = 0;  // stays at 255 once there
};

// One {"after_hash", "id", "status"} object per operation, in order; "after_hash" is null when
// the operation has none.
nlohmann::json operation_observations_json(const std::vector<agent::Operation>& operations);

// Records the fingerprint of `gaps` (in any order) and `operations` in `state`: no when it
// differs from the last one (the count starts again), yes when it is the same as at the last two
// checks.
bool repair_state_repeated(RepairState& state, const std::vector<std::string>& gaps,
                           const std::vector<agent::Operation>& operations);

}  // namespace kavro::response_delivery
