#include "intake/ingest_session.hpp"

#include <nlohmann/json.hpp>

namespace kavro::intake {

void intake_publish_progress(IntakeState& state, std::string_view conversation, nlohmann::json progress) {
  auto entries = state.progress.lock();
  if (entries.poisoned()) return;
  auto found = entries->find(conversation);
  if (found == entries->end()) {
    entries->emplace(std::string(conversation), records::JsonValue(std::move(progress)));
  } else {
    found->second = records::JsonValue(std::move(progress));
  }
}

}  // namespace kavro::intake
