#pragma once
// The progress record a chat's ingest last published, as the interface receives it (its JSON
// value), or null when it has none.
#include <string>

#include <nlohmann/json.hpp>

#include "intake/intake_progress.hpp"
#include "intake/intake_state.hpp"
#include "records/record_table.hpp"

namespace kavro::intake {

inline nlohmann::json progress_json(const IntakeProgress& progress) {
  return records::to_json_value_as(progress).value();
}

inline nlohmann::json published_progress(IntakeState& state, const std::string& chat) {
  auto progress = state.progress.lock();
  auto found = progress->find(chat);
  return found == progress->end() ? nlohmann::json() : progress_json(found->second);
}

}  // namespace kavro::intake
