#pragma once
// JSON nested deeper than the readers and writers accept: arrays inside arrays.
#include <utility>

#include <nlohmann/json.hpp>

namespace kavro::testing {

// An array nested `levels` deep: [[[ ... ]]].
inline nlohmann::json nested_json_arrays(int levels) {
  nlohmann::json value = nlohmann::json::array();
  for (int i = 1; i < levels; ++i) value = nlohmann::json::array({std::move(value)});
  return value;
}

}  // namespace kavro::testing
