#pragma once
// AgentRuntime: the one in-memory state of the agent for the whole run. The journal (the only
// saved part) with the grants, approvals and modes that live only as long as the process, the
// stop and cancel flags, the mission registries, the per-folder operation locks and the
// steering notes. Each registry sits behind its own lock; a poisoned lock is answered with its
// busy text and never used.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/journal.hpp"
#include "agent/mission.hpp"
#include "agent/mode.hpp"
#include "agent/operation.hpp"
#include "agent/operation_registry.hpp"
#include "common/guarded.hpp"
#include "common/http/host_map.hpp"
#include "common/wall_clock.hpp"
#include "flow_control/cancel_and_locks.hpp"

namespace kavro::flow_control {

inline constexpr std::string_view kJournalFileName = "agent-r7.json";
inline constexpr std::string_view kStateBusy = "Estado ocupado";
inline constexpr std::string_view kJournalIllegible = "Registro R7 ilegible; original preservado";
inline constexpr std::string_view kMissionMissing = "Misión inexistente";

// A time-limited folder grant of one chat, in one mode. Never saved.
struct LiveGrant {
  std::filesystem::path root;
  std::uint64_t expires = 0;     // ms since the epoch
  std::uint64_t generation = 0;  // the grant counter's value when it was made
  agent::Mode mode = agent::Mode::Ask;
};

// A per-task or chat-wide approval given by the person in this process. Never saved.
struct ExplicitPermission {
  std::optional<std::uint64_t> generation;  // the grant generation it is bound to
  std::string conversation;
  std::string mission;  // the task's mission id, or "*" for the whole chat
  std::string capability;
  std::string path;
  std::string query;
  std::optional<std::filesystem::path> root;  // the authorised folder it is bound to
  std::uint64_t expires = 0;
};

// The value under the journal lock.
struct AgentJournalState {
  std::vector<ExplicitPermission> explicit_permissions;
  agent::Journal journal;  // the only saved part
  std::filesystem::path storage_root;
  std::map<std::string, agent::Mode, std::less<>> live_modes;
  std::map<std::string, LiveGrant, std::less<>> live_grants;
  std::uint64_t grant_generation = 0;
  // Set when the stored journal could not be read, or a decision or a result could not be
  // saved; never cleared while the process runs.
  bool journal_illegible = false;
  // Bytes of the journal's text last read or written: what the next save sets aside.
  std::size_t text_size_hint = 0;
  // The wall clock every time stamp of the journal is read from.
  std::shared_ptr<const common::WallClock> clock;
};

// Lock order, outermost first; a lock is taken only while none of those after it is held:
//   the conversation store's lock (VertexState, when a chat command holds it)
//   active_objectives
//   a folder's operation lock (from root_locks), held across the operation it guards
//   journal_state, held across the journal's own save
//   advancing_chats, active_child_missions, receipts, cancellation.flags, steering_notes,
//   root_locks' registry: leaves, under which no other lock is taken.
// No thread holds two folder operation locks at once.
struct AgentRuntime {
  // (conversation id, receipt key) -> the storage root its managed report was written under.
  // A leaf; taken alone or under journal_state.
  common::Guarded<std::map<std::pair<std::string, std::string>, std::filesystem::path>> receipts;
  // The journal, grants, modes and approvals. May be taken under a folder's operation lock or
  // active_objectives (or the conversation store's lock); takes only leaves.
  common::Guarded<AgentJournalState> journal_state;
  // The stop flag (`stop_all`) and the per-chat cancel flags (a leaf).
  flow_control::AgentCancellation cancellation;
  // Chats whose plan mission is being advanced. A leaf; taken alone or under active_objectives.
  common::Guarded<std::set<std::string, std::less<>>> advancing_chats;
  // Chat -> its running mission. Taken with no other lock held.
  common::Guarded<std::map<std::string, std::string, std::less<>>> active_objectives;
  // Chat -> the child mission running under its objective. A leaf, taken alone.
  common::Guarded<std::map<std::string, std::string, std::less<>>> active_child_missions;
  // Folder (or chat without a grant) -> its operation lock. The registry is a leaf; the journal
  // lookup of the chat's folder ends before it is taken.
  flow_control::RootLockRegistry root_locks;
  // Set when an executed operation's result could not be recorded because the journal's lock
  // was poisoned; no further operation is dispatched in this run.
  std::atomic<bool> results_unconfirmed{false};
  // Each chat's queued steering notes. A leaf, taken alone.
  common::Guarded<std::map<std::string, std::vector<std::string>, std::less<>>> steering_notes;
  // Test builds only: the loopback fakes that web reads reach in place of public hosts. Set at
  // start-up, read only afterwards.
  std::shared_ptr<const common::http::HostMap> host_map;
  // Test builds only: the workspace runner that sandbox runs hand over in place of the built-in
  // one. Set at start-up, read only afterwards.
  std::shared_ptr<const agent::WorkspaceRunnerScript> workspace_runner;
  // The handlers of the capabilities an approved operation may name, built by the application at
  // start from every tool area. Set at start-up, read only afterwards; until then no capability
  // is available.
  std::shared_ptr<const agent::OperationRegistry> operations = std::make_shared<const agent::OperationRegistry>();
};

// Loads agent-r7.json from the private folder (or, when `storage_root` ends in "private-r8"
// and holds none, from its parent) and applies the restart rules in memory. An unreadable file
// (read error, 512 MiB or more, not a journal) gives an empty journal with `journal_illegible`
// set and is left untouched. Never fails; writes nothing.
std::shared_ptr<AgentRuntime> agent_journal_restore(const std::filesystem::path& storage_root,
                                                    std::shared_ptr<const common::WallClock> clock);

// Writes the journal whole through agent-r7.pending; the caller holds the journal lock. Errors:
// "Registro R7 ilegible; original preservado", "Almacenamiento no disponible", "Registro
// inválido", "Registro lleno", "No se pudo guardar registro" (with what stands in the way when a
// folder holds agent-r7.pending), "Registro no confirmado". A failed
// save changes nothing in memory but the size the next save sets aside.
std::expected<void, std::string> agent_journal_save(AgentJournalState& state);

// Appends one event record {capability, conversation_id, event_id, execution_status,
// safe_details, timestamp} to the journal in memory; the caller saves.
void agent_append_event(AgentJournalState& state, std::string_view conversation, std::string_view capability,
                        std::string_view execution_status, const nlohmann::json& safe_details);

// Appends the event of `operation` in `status`: safe_details {duration_ms, operation_id, path}.
// The operation itself is not changed.
void operation_set_status_with_event(AgentJournalState& state, const agent::Operation& operation,
                                     std::string_view status);

// Nothing when the journal is legible, else "Registro R7 ilegible; original preservado".
std::expected<void, std::string> agent_journal_guard_legible(bool journal_illegible);

// The two refusals of a taken journal lock: "Estado ocupado" when it is poisoned, the illegible
// text when the journal could not be read.
template <typename JournalLock>
std::expected<void, std::string> agent_journal_usable(JournalLock& state) {
  if (state.poisoned()) return std::unexpected(std::string(kStateBusy));
  return agent_journal_guard_legible(state->journal_illegible);
}

// A copy of the chat's mission, or "Estado ocupado", the illegible text, "Misión inexistente".
std::expected<agent::Mission, std::string> mission_get(AgentRuntime& runtime, std::string_view conversation,
                                                       std::string_view mission_id);

// Admits new agent work in the chat: refused with "Espera o cancela la misión activa de este
// chat" while a mission of the chat is advancing or active ("Estado ocupado" on a poisoned
// registry); otherwise clears the stop flag and the chat's cancel flag.
std::expected<void, std::string> mission_ensure_none_active(AgentRuntime& runtime, std::string_view conversation);

// Stops the agent work of every chat: the stop flag, then every registered chat flag.
void agent_cancel_all_chats(AgentRuntime& runtime);

// The chat's mode as the journal holds it: its preference, else the default mode.
agent::Mode agent_chat_mode(const agent::Journal& journal, std::string_view conversation);

// The chat's grant while the current time is below its expiry (a clock before the epoch reads
// 0, so an existing grant counts as live); null otherwise.
const LiveGrant* agent_live_grant(const AgentJournalState& state, std::string_view conversation);

// The mode that applies to the chat now: its live grant's, else its mode chosen in this run,
// else agent_chat_mode.
agent::Mode agent_effective_mode(const AgentJournalState& state, std::string_view conversation);

// The current time of the journal's clock.
std::uint64_t agent_now_ms(const AgentJournalState& state);

}  // namespace kavro::flow_control
