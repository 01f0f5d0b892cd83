#pragma once
// The turn's observed operations in the JSON form the turn's result records carry.
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "agent/operation.hpp"

namespace kavro::vertex {

// A JSON array of the operations, in order. Every operation here came from the agent journal,
// which holds only records it could write, so each one serialises.
nlohmann::json observations_to_json(const std::vector<agent::Operation>& observations);

}  // namespace kavro::vertex
