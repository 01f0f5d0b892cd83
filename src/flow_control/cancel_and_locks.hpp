#pragma once
// Stopping a chat's agent work and keeping two operations off one folder: the per-chat cancel
// flags with the runtime-wide stop flag, the per-root operation locks, the release of a mission
// run's registrations, and the order used when a mission's operations are reviewed. These are the
// agent runtime's members for these jobs; nothing here is persisted.
#include "common/cancel_flag.hpp"
#include "common/guarded.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::flow_control {

using common::Guarded;


// The cancellation members of the agent runtime.
struct AgentCancellation {
  // Set when every chat is stopped; while set, every chat counts as cancelled.
  common::CancelFlag stop_all = common::make_cancel_flag();
  // One flag per conversation, created on first use and never removed.
  Guarded<std::map<std::string, common::CancelFlag, std::less<>>> flags;
};

// The chat's flag, created on first use with the stop-all flag's current value. When the
// registry's lock is poisoned the stop-all flag itself stands in for the chat's.
common::CancelFlag agent_chat_cancel_flag(AgentCancellation& cancellation, std::string_view conversation);

// True when every chat was stopped or this chat was.
bool agent_turn_cancelled(AgentCancellation& cancellation, std::string_view conversation);

// Stops the chat: its flag becomes true.
void agent_cancel_chat(AgentCancellation& cancellation, std::string_view conversation);

// Finds the root folder of the chat's live grant under the journal lock: none when the chat has no
// grant, an error text when the journal lock is poisoned.
using GrantRootLookup =
    std::function<std::expected<std::optional<std::string>, std::string>(std::string_view)>;

// One lock per authorised root (or per chat without a grant), created on first use.
using RootLockRegistry = Guarded<std::map<std::string, std::shared_ptr<std::mutex>, std::less<>>>;

// The lock of the folder the chat works on, or "Estado ocupado". The journal lookup and the
// registry lock are never held together; the caller takes the returned mutex after both.
std::expected<std::shared_ptr<std::mutex>, std::string> agent_root_operation_lock(
    const GrantRootLookup& grant_root, RootLockRegistry& registry, std::string_view conversation);

// The registration of one mission run: what `mission_run_release` removes when the run ends.
struct MissionRunRegistration {
  std::string conversation;
  std::string mission;
  Guarded<std::map<std::string, std::string, std::less<>>>* active_missions = nullptr;
  Guarded<std::map<std::string, std::string, std::less<>>>* running_missions = nullptr;
  Guarded<std::set<std::string, std::less<>>>* advancing = nullptr;
};

// Removes the run's entries: a map entry only while it still names this run's mission, the chat
// from the set of chats being advanced. A poisoned lock is skipped and its entry stays.
void mission_run_release(const MissionRunRegistration& registration);

// Orders `records` in place by the position at which a record with the same `id` stands in
// `reference`; records absent from it come last; equal positions keep their order. An insertion
// sort, for the short lists of a mission review.
template <typename Record>
void insertion_sort_operations(std::vector<Record>& records, const std::vector<Record>& reference) {
  auto position = [&](const Record& record) {
    for (std::size_t i = 0; i < reference.size(); ++i) {
      if (reference[i].id == record.id) return i;
    }
    return reference.size();
  };
  for (std::size_t i = 1; i < records.size(); ++i) {
    for (std::size_t j = i; j > 0 && position(records[j]) < position(records[j - 1]); --j) {
      std::swap(records[j], records[j - 1]);
    }
  }
}

// The same order for lists of any length: the insertion sort up to 20 records, a stable sort
// above.
template <typename Record>
void sort_operations_by_reference(std::vector<Record>& records, const std::vector<Record>& reference) {
  if (records.size() <= 20) {
    insertion_sort_operations(records, reference);
    return;
  }
  std::map<std::string, std::size_t, std::less<>> positions;
  for (std::size_t i = 0; i < reference.size(); ++i) positions.try_emplace(reference[i].id, i);
  auto position = [&](const Record& record) {
    auto found = positions.find(record.id);
    return found == positions.end() ? reference.size() : found->second;
  };
  std::stable_sort(records.begin(), records.end(),
                   [&](const Record& a, const Record& b) { return position(a) < position(b); });
}

}  // namespace kavro::flow_control
