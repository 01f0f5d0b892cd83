#pragma once
// The progress record a chat's ingest last published, or null when it has none.
#include <string>

#include <nlohmann/json.hpp>

#include "intake/intake_state.hpp"

namespace kavro::intake {

inline nlohmann::json published_progress(IntakeState& state, const std::string& chat) {
  auto progress = state.progress.lock();
  auto found = progress->find(chat);
  return found == progress->end() ? nlohmann::json() : *found->second;
}

}  // namespace kavro::intake
