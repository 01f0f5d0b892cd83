/*
 * Serialises the open gaps and the operations' observations into one JSON text and compares it
 * with the text kept in the caller's state, so equal situations are recognised by plain string
 * equality.
 */
#include "response_delivery/repair_progress.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

namespace kavro::response_delivery {

nlohmann::json operation_observations_json(const std::vector<agent::Operation>& operations) {
  nlohmann::json observations = nlohmann::json::array();
  for (const agent::Operation& operation : operations) {
    nlohmann::json observation = nlohmann::json::object();
    observation["after_hash"] = operation.after_hash ? nlohmann::json(*operation.after_hash) : nlohmann::json(nullptr);
    observation["id"] = operation.id;
    observation["status"] = operation.status.text();
    observations.push_back(std::move(observation));
  }
  return observations;
}

bool repair_state_repeated(RepairState& state, const std::vector<std::string>& gaps,
                           const std::vector<agent::Operation>& operations) {
  // Sorting makes {b, a} equal {a, b}, though a gap listed twice still differs from one listed
  // once. Operations are not sorted, so reordering them counts as a change.
  std::vector<std::string> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  nlohmann::json state_now = nlohmann::json::object();
  state_now["gaps"] = std::move(sorted);
  state_now["observations"] = operation_observations_json(operations);
  // Texts that are not UTF-8 cannot make the dump fail: they are replaced alike every time.
  std::string fingerprint = state_now.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (fingerprint != state.fingerprint) {
    state.fingerprint = std::move(fingerprint);
    state.repeats = 0;
    return false;
  }
  // The first check stores the text, the second counts 1 and the third counts 2, which answers
  // yes. Stopping at 255 keeps the count from wrapping to 0, which would answer no again.
  if (state.repeats < std::numeric_limits<std::uint8_t>::max()) ++state.repeats;
  return state.repeats >= 2;
}

}  // namespace kavro::response_delivery
