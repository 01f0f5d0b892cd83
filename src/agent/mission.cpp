/*
 * Turns missions into JSON and back, and supplies the small rules and texts used while a mission
 * runs. One field table serves the writers, the readers and the key lookup, so they agree on names
 * and order. The status helpers separate final missions from those sent back to waiting after a
 * restart. The control event builders only return JSON values; appending them to a mission is left
 * to the caller.
 */
#include "agent/mission.hpp"

#include <fmt/format.h>

#include "records/record_table.hpp"

namespace kavro::agent {

const records::RecordTable& record_table(std::type_identity<Mission>) {
  using namespace records;
  // The first seven entries are required and the rest defaulted, which lets an array stop after
  // `updated`. A new field belongs at the end with `defaulted`, so that existing texts still read
  // and field indexes stay put.
  static const RecordTable table("Mission", skip_undeclared, {
      required<&Mission::id>("id"),
      required<&Mission::conversation>("conversation"),
      required<&Mission::objective>("objective"),
      required<&Mission::status>("status"),
      required<&Mission::steps>("steps"),
      required<&Mission::created>("created"),
      required<&Mission::updated>("updated"),
      defaulted<&Mission::controls>("controls"),
      defaulted<&Mission::control_events>("control_events"),
      defaulted<&Mission::attempts>("attempts"),
      defaulted<&Mission::error>("error"),
      defaulted<&Mission::final_response>("final_response"),
      defaulted<&Mission::adaptive>("adaptive"),
      defaulted<&Mission::children>("children"),
      defaulted<&Mission::input_sha256>("input_sha256"),
  });
  return table;
}

std::string mission_id(std::uint64_t now_ms, std::size_t missions_held) {
  // With now_ms 1000 and 3 missions held the id is "mission-1000-3". The count keeps apart two
  // missions made in the same millisecond, provided the first was added before the second is
  // named.
  return fmt::format("mission-{}-{}", now_ms, missions_held);
}

bool mission_status_is_final(const records::MissionStatusText& status) {
  using records::MissionStatus;
  return status.is_any_of(MissionStatus::COMPLETED, MissionStatus::FAILED, MissionStatus::CANCELLED);
}

std::string mission_stage_error(std::string_view step_id, std::string_view step_status) {
  return fmt::format("Etapa {}: {}", step_id, step_status);
}

bool mission_wait_after_restart(Mission& mission) {
  using records::MissionStatus;
  // Any other status returns before the error is touched, so a finished mission keeps its own. A
  // second call also changes nothing, because WAITING_DEPENDENCY is not in this list.
  if (!mission.status.is_any_of(MissionStatus::READY, MissionStatus::RUNNING, MissionStatus::WAITING_APPROVAL)) {
    return false;
  }
  mission.status = MissionStatus::WAITING_DEPENDENCY;
  // Replaces whatever error the mission held; `updated` stays as it was, since a restart is not
  // progress.
  mission.error = std::string(kMissionRestartError);
  return true;
}

namespace {
constexpr std::string_view kPermissionEngine = "NATIVE_SUBMIT_REQUIRED";
}  // namespace

nlohmann::json mission_control_event_skipped(std::string_view step_id, std::string_view reason,
                                             std::uint64_t timestamp) {
  // Because every inner list is a pair starting with a string, nlohmann builds an object; one
  // entry of another shape would turn the whole value into an array.
  return {{"step", step_id},
          {"decision", records::enum_name(records::StepStatus::SKIPPED)},
          {"reason", reason},
          {"timestamp", timestamp},
          {"operation_dispatched", false}};
}

nlohmann::json mission_control_event_retry(std::string_view step_id, std::string_view previous_operation,
                                           std::uint64_t next_attempt, std::uint64_t timestamp) {
  // `next_attempt` is stored as given, not computed: after a first failure with none before it,
  // the caller passes 2.
  return {{"step", step_id},
          {"decision", "RETRY_OBSERVED_IDEMPOTENT_FAILURE"},
          {"previous_operation", previous_operation},
          {"next_attempt", next_attempt},
          {"timestamp", timestamp},
          {"permission_engine", kPermissionEngine}};
}

nlohmann::json mission_control_event_resolved(std::string_view step_id, std::uint64_t timestamp) {
  return {{"step", step_id},
          {"decision", "RESOLVED_FROM_OBSERVED_DEPENDENCIES"},
          {"timestamp", timestamp},
          {"permission_engine", kPermissionEngine}};
}

records::Status mission_write_json(const Mission& mission, std::string& out, int enclosing_levels) {
  // The levels around the mission count toward the depth limit, so a value that fits in a mission
  // written alone may be refused inside the journal.
  return records::write_json(mission, out, records::Nesting{enclosing_levels});
}

std::expected<std::string, std::string> mission_to_json_string(const Mission& mission) {
  return records::to_json_string(mission, 128);
}

std::expected<nlohmann::json, std::string> mission_to_json_value(const Mission& mission) {
  return records::to_json_value(mission);
}

std::expected<Mission, std::string> mission_from_json_text(std::string_view text) {
  return records::from_json_text<Mission>(text);
}

std::optional<std::size_t> mission_field_from_name(std::string_view key) {
  // The index is the entry's position in the table: "id" gives 0, "created" 5 and "input_sha256"
  // 14.
  return records::field_index(record_table(std::type_identity<Mission>{}), key);
}

Mission clone_mission_record(const Mission& mission) { return mission; }

}  // namespace kavro::agent
