#pragma once
// Mission: a multi-stage task of one chat. An objective, an ordered list of stages with their
// flow controls, and the trace the mission runner keeps while it works through them (status,
// times, control events, retries, error, final answer). A plan mission gets its stages from a
// plan; an adaptive mission starts with none and records a stage for each operation it
// observes. Stored in the agent journal; handed to commands as compact text and to the
// interface and the turn engine as JSON values, always as copies.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/flow_control.hpp"
#include "agent/mission_step.hpp"
#include "records/json_value.hpp"
#include "records/mission_status.hpp"
#include "records/record.hpp"

namespace kavro::agent {

// The errors the system puts into a mission.
inline constexpr std::string_view kMissionRestartError =
    "Desktop reiniciado: vuelve a conceder alcance antes de reanudar; ninguna autoridad se restauró";
inline constexpr std::string_view kMissionAmbiguousDispatchError =
    "Despacho ambiguo tras interrupción: revisión manual requerida";

// The most missions the journal holds; a further one is refused.
inline constexpr std::size_t kMaxJournalMissions = 500;

struct Mission {
  std::string id;            // "mission-{ms}-{missions held before}"
  std::string conversation;  // the chat it belongs to
  std::string objective;
  records::MissionStatusText status;
  std::vector<MissionStep> steps;
  std::uint64_t created = 0;  // ms since the epoch
  std::uint64_t updated = 0;  // ms since the epoch; last progress
  std::vector<FlowControl> controls;
  std::vector<records::JsonValue> control_events;  // the runner's decisions, oldest first
  // For each stage retried at least once, the ids of its failed operations in attempt order.
  std::unordered_map<std::string, std::vector<std::string>> attempts;
  std::optional<std::string> error;  // why the mission stopped or waits
  std::string final_response;        // an adaptive mission's final answer
  bool adaptive = false;
  std::vector<std::string> children;      // missions linked to an adaptive mission, in linking order
  std::vector<std::string> input_sha256;  // kept as read

  bool operator==(const Mission&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Mission>);

// "mission-{now_ms}-{missions_held}".
std::string mission_id(std::uint64_t now_ms, std::size_t missions_held);

// "COMPLETED", "FAILED" and "CANCELLED" are final: the runner does not advance such a mission.
bool mission_status_is_final(const records::MissionStatusText& status);

// "Etapa {step}: {status}": the error of a mission stopped or waiting at a stage.
std::string mission_stage_error(std::string_view step_id, std::string_view step_status);

// No grant survives a restart: a mission left READY, RUNNING or WAITING_APPROVAL becomes
// WAITING_DEPENDENCY with kMissionRestartError. Returns whether it changed.
bool mission_wait_after_restart(Mission& mission);

// The control events the runner appends (JSON objects, so written with their keys in byte
// order). `reason` is "CONDITION_FALSE" or "DEPENDENCY_SKIPPED"; `next_attempt` counts the
// coming run (earlier failed runs plus two).
nlohmann::json mission_control_event_skipped(std::string_view step_id, std::string_view reason, std::uint64_t timestamp);
nlohmann::json mission_control_event_retry(std::string_view step_id, std::string_view previous_operation,
                                           std::uint64_t next_attempt, std::uint64_t timestamp);
nlohmann::json mission_control_event_resolved(std::string_view step_id, std::uint64_t timestamp);

// Appends the compact object with the 15 keys in declared order (`attempts` by stage id).
// Fails, leaving `out` as it was, on text that is not UTF-8 and on a control event or an
// `equals` nested deeper than a reader accepts with `enclosing_levels` around the mission
// ("recursion limit exceeded").
records::Status mission_write_json(const Mission& mission, std::string& out, int enclosing_levels = 0);
// The compact text (the buffer starts with room for 128 bytes), or the same failures.
std::expected<std::string, std::string> mission_to_json_string(const Mission& mission);
// The mission as a JSON object value (its keys, and those of `attempts`, in byte order).
std::expected<nlohmann::json, std::string> mission_to_json_value(const Mission& mission);
// Reads the object form (undeclared keys read and dropped) or the array form (it may stop
// after any element from the seventh, `updated`, on).
std::expected<Mission, std::string> mission_from_json_text(std::string_view text);
// The field index 0 to 14 of a key, or nothing when the key is ignored.
std::optional<std::size_t> mission_field_from_name(std::string_view key);
Mission clone_mission_record(const Mission& mission);

}  // namespace kavro::agent
