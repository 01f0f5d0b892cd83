/*
 * Hands out the flags that stop a chat's work and the mutexes that serialize work on one folder,
 * and removes a mission run's registrations. Flags and mutexes are shared pointers, so holders go
 * on using the same object after the registry lock is released.
 */
#include "common/cancel_flag.hpp"
#include "flow_control/cancel_and_locks.hpp"

#include "common/utf8.hpp"

namespace kavro::flow_control {

common::CancelFlag agent_chat_cancel_flag(AgentCancellation& cancellation, std::string_view conversation) {
  auto flags = cancellation.flags.lock();
  if (flags.poisoned()) return cancellation.stop_all;
  auto found = flags->find(conversation);
  if (found == flags->end()) {
    found = flags->emplace(std::string(conversation),
                           std::make_shared<std::atomic<bool>>(cancellation.stop_all->load()))
                .first;
  }
  return found->second;
}

bool agent_turn_cancelled(AgentCancellation& cancellation, std::string_view conversation) {
  // Needed besides the chat's flag, which copies stop_all only at creation: a flag made earlier
  // stays false when stop_all is set later.
  if (cancellation.stop_all->load()) return true;
  return agent_chat_cancel_flag(cancellation, conversation)->load();
}

void agent_cancel_chat(AgentCancellation& cancellation, std::string_view conversation) {
  agent_chat_cancel_flag(cancellation, conversation)->store(true);
}

std::expected<std::shared_ptr<std::mutex>, std::string> agent_root_operation_lock(
    const GrantRootLookup& grant_root, RootLockRegistry& registry, std::string_view conversation) {
  auto root = grant_root(conversation);
  if (!root) return std::unexpected("Estado ocupado");
  // Chats granted the same folder get the same key and therefore the same mutex.
  const std::string key = *root ? common::utf8_lossy(**root) : std::string(conversation);
  auto locks = registry.lock();
  if (locks.poisoned()) return std::unexpected("Estado ocupado");
  auto found = locks->find(key);
  if (found == locks->end()) found = locks->emplace(key, std::make_shared<std::mutex>()).first;
  return found->second;
}

void mission_run_release(const MissionRunRegistration& registration) {
  // Each guard ends with its iteration, so the two map locks are not held together.
  for (auto* missions : {registration.active_missions, registration.running_missions}) {
    if (missions == nullptr) continue;
    auto map = missions->lock();
    if (map.poisoned()) continue;
    auto found = map->find(registration.conversation);
    // Releasing m1 leaves the entry alone if m2 has replaced it.
    if (found != map->end() && found->second == registration.mission) map->erase(found);
  }
  if (registration.advancing != nullptr) {
    auto advancing = registration.advancing->lock();
    if (!advancing.poisoned()) advancing->erase(registration.conversation);
  }
}

}  // namespace kavro::flow_control
