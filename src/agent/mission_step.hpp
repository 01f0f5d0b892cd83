#pragma once
// MissionStep: one stage of a mission, its name, the stages it waits for, the proposal it
// submits when it runs, the operation that submission produced and the stage's status. Stored
// in the missions of the agent journal; read from plans (the model's mission tool, the
// mission_create command, built-in procedures). The mission runner moves a stage through its
// statuses; the rules below tell it which stages count as finished and how a stage's
// operation stands.
#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/journal_levels.hpp"
#include "agent/operation.hpp"
#include "agent/proposal.hpp"
#include "records/record.hpp"
#include "records/step_status.hpp"

namespace kavro::agent {

struct MissionStep {
  std::string id;                         // unique within its mission
  std::vector<std::string> dependencies;  // ids of stages of the same mission, in list order
  Proposal proposal;                      // what the stage submits when it runs
  std::optional<std::string> operation;   // the id of the operation its submission produced
  records::StepStatusText status{records::StepStatus::CREATED};

  bool operator==(const MissionStep&) const = default;
};
const records::RecordTable& record_table(std::type_identity<MissionStep>);

// Appends the compact object with the five keys in declared order. Fails, leaving `out` as it
// was, only on text that is not UTF-8.
records::Status mission_step_write_json(const MissionStep& step, std::string& out, int enclosing_levels = 0);
// The stage as a JSON object value (so written with its keys as dependencies, id, operation,
// proposal, status).
std::expected<nlohmann::json, std::string> mission_step_to_json_value(const MissionStep& step);

// Reads the object form (any undeclared key refused) or the array form of up to five elements
// (it may stop after `proposal` or `operation`).
std::expected<MissionStep, std::string> mission_step_from_json_text(std::string_view text);
// Reads a JSON array of stages; the first element that fails fails the list.
std::expected<std::vector<MissionStep>, std::string> mission_step_list_from_json_text(std::string_view text);
// Reads from a JSON value (an rvalue is taken over), with the nesting budget left at a stage's
// place in the journal.
std::expected<MissionStep, std::string> mission_step_from_json_value(
    const nlohmann::json& value, records::Nesting nesting = {journal_levels::kStep});
std::expected<MissionStep, std::string> mission_step_from_json_value(
    nlohmann::json&& value, records::Nesting nesting = {journal_levels::kStep});
// Reads each element of a JSON array (taken over) as a stage, in array order; the first
// element that fails fails the list. Anything but an array: "invalid type: ..., expected a
// sequence".
std::expected<std::vector<MissionStep>, std::string> mission_step_vec_from_json_array(nlohmann::json&& array);
// The field index 0 to 4 of a key, or the unknown-field failure text.
std::expected<std::size_t, std::string> mission_step_field_from_name(std::string_view key);

// The ids of the stages whose status is exactly "COMPLETED" or "SKIPPED", each once.
std::set<std::string> collect_finished_step_ids(const std::vector<MissionStep>& steps);

// True when some stage links an operation that ended refused: an operation with the stage's
// operation id has the status "CANCELLED", "EXPIRED", "REVOKED" or "DENIED". An id that
// matches no operation counts as not refused.
bool mission_step_operation_refused(const std::vector<MissionStep>& steps, const std::vector<Operation>& operations);

// Whether the completed operation at position `candidate` can stand for a stage whose own
// operation is at position `own`: when the own operation is "COMPLETED", only that same one;
// otherwise one that came after it. `own` must lie inside `operations` (false otherwise).
bool mission_step_is_settled(const std::vector<Operation>& operations, std::size_t candidate, std::size_t own);

// Refusal of a plan whose stages break the stage rules.
inline constexpr std::string_view kPlanStagesInvalid = "Etapas inválidas o estado suministrado por candidato";

// Refuses, with kPlanStagesInvalid, a plan in which two stages share an id: its finished ids
// could never number as many as its stages, so the mission could never complete. The plan
// check of mission creation calls it with the other stage rules.
records::Status mission_plan_step_ids_check(const std::vector<MissionStep>& steps);

}  // namespace kavro::agent
