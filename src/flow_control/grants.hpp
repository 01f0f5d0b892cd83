#pragma once
// A chat's agent may touch files only inside the one folder the person authorised for that chat,
// for one hour: the live grant, its withdrawal, the chat's mode, stopping, and the read-only
// view of a chat's agent state. Grants, live modes and approvals are never saved.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "flow_control/agent_runtime.hpp"
#include "flow_control/agent_snapshot.hpp"

namespace kavro::flow_control {

inline constexpr std::uint64_t kGrantDurationMs = 3'600'000;
inline constexpr std::string_view kConfirmScopeText = "Confirma el alcance dentro del chat";

// The mode under which the chat's operations may be approved without asking: the live grant's
// mode, else the mode chosen in this chat during this run, else Ask. A stored preference alone
// never approves anything.
agent::Mode agent_approving_mode(const AgentJournalState& state, std::string_view conversation);

// The operation lock of the folder the chat works on (its grant's root, expired or not, else the
// chat id), or "Estado ocupado". The journal lock is not held when this is called.
std::expected<std::shared_ptr<std::mutex>, std::string> agent_root_operation_lock(AgentRuntime& runtime,
                                                                                   std::string_view conversation);

// Gives the chat a one-hour grant on `root` in `mode`: stops its running work, waits for the
// folder's operations, drops its approvals, revokes its pending operations, records the
// "GRANTED" event and saves. The journal's default mode is not changed.
std::expected<void, std::string> agent_grant_permission(AgentRuntime& runtime, std::string_view conversation,
                                                        std::string root, agent::Mode mode);

// Withdraws the chat's grant: its mode becomes Ask, approvals dropped, pending operations
// revoked, "REVOKED" event, save.
std::expected<void, std::string> agent_revoke(AgentRuntime& runtime, std::string_view conversation);

// The chat's agent state, with a root `root_missing`: whether that folder is no longer on disk.
std::expected<AgentSnapshot, std::string> agent_snapshot(AgentRuntime& runtime, std::string_view conversation);
// The same as a JSON value {events, expires, missions, mode, operations, root[, root_missing]}, for
// readers that look into it as JSON.
std::expected<nlohmann::json, std::string> agent_snapshot_value(AgentRuntime& runtime, std::string_view conversation);

// The chosen mode: renews a live grant in the new mode, else keeps it as the chat's mode for
// this run and its preference (and the default of chats without one), records "MODE_SELECTED"
// and saves. Answers the chat's snapshot. `confirm` asks the person natively (no lock held)
// once the journal is known to be usable; without a yes nothing changes and the answer is
// "Confirma el alcance dentro del chat".
std::expected<AgentSnapshot, std::string> agent_select_mode(AgentRuntime& runtime, std::string_view conversation,
                                                           agent::Mode mode, const std::function<bool()>& confirm);

// Stops one chat's agent work, or every chat's without a conversation: sets the cancel flags,
// then withdraws what waits for the person's decision, so that nothing of it runs after the stop.
// Its PENDING operations become REVOKED, each with its event, and its missions waiting for
// approval CANCELLED; saved when anything changed. Takes the journal lock after the flags, for
// that change and its save only (never a folder's operation lock: a stop never waits for a
// running operation). Never fails: a journal that cannot be used is left as it is, and a failed
// save leaves the change in memory for the next save.
void agent_stop(AgentRuntime& runtime, const std::optional<std::string>& conversation);

}  // namespace kavro::flow_control
