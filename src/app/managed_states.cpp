/*
 * Searches a list in registration order under one lock, comparing types for retrieval and names
 * for presence.
 */
#include "app/managed_states.hpp"

namespace kavro::app {

bool ManagedStates::add_erased(std::type_index type, std::string_view name, std::shared_ptr<void> state) {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    // Either match refuses the new state and keeps the first: a second type named "VoiceState" is
    // rejected too.
    if (entry.type == type || entry.name == name) return false;
  }
  entries_.push_back({type, std::string(name), std::move(state)});
  return true;
}

std::shared_ptr<void> ManagedStates::get_erased(std::type_index type) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    // The caller shares ownership; the lock does not cover later use of the state.
    if (entry.type == type) return entry.state;
  }
  return nullptr;
}

bool ManagedStates::has(std::string_view name) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry.name == name) return true;
  }
  return false;
}

std::vector<std::string> ManagedStates::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& entry : entries_) out.push_back(entry.name);
  return out;
}

}  // namespace kavro::app
