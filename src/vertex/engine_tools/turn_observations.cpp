/*
 * Converts operations to a JSON array position by position; an operation that fails to convert
 * becomes null, so indexes still match the input list.
 */
#include "vertex/engine_tools/turn_observations.hpp"

#include <nlohmann/json.hpp>

namespace kavro::vertex {

nlohmann::json observations_to_json(const std::vector<agent::Operation>& observations) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& operation : observations) {
    auto value = agent::operation_to_json_value(operation);
    list.push_back(value ? std::move(*value) : nlohmann::json(nullptr));
  }
  return list;
}

}  // namespace kavro::vertex
