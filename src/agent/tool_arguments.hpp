#pragma once
// The arguments of the model's mission, skill and delegation tools, read from the parsed
// arguments of its function call. Used once within a turn and dropped: never stored, never
// written back. Every undeclared key refuses the whole record. (This Request is the mission
// tool's, not the gateway's.)
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/flow_control.hpp"
#include "agent/journal_levels.hpp"
#include "agent/mission_step.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"

namespace kavro::agent {

// kavro_mission: a plan to run as a mission.
struct Request {
  std::string objective;
  std::vector<MissionStep> steps;
  std::vector<FlowControl> controls;  // may be left out

  bool operator==(const Request&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Request>);

// kavro_skill: a built-in procedure and its arguments.
struct SkillRequest {
  std::string skill;        // the procedure's id
  records::JsonValue args;  // as the model sent it; null is a value

  bool operator==(const SkillRequest&) const = default;
};
const records::RecordTable& record_table(std::type_identity<SkillRequest>);

// One task of kavro_delegate.
struct DelegateTask {
  std::string role;  // "research", "developer" or "critic" for the turn engine; any text is read
  std::string objective;
  std::string context;

  bool operator==(const DelegateTask&) const = default;
};
const records::RecordTable& record_table(std::type_identity<DelegateTask>);

// kavro_delegate: the tasks to hand to specialists.
struct DelegateRequest {
  std::vector<DelegateTask> tasks;

  bool operator==(const DelegateRequest&) const = default;
};
const records::RecordTable& record_table(std::type_identity<DelegateRequest>);

// Each reads an object (keys compared exactly) or an array of the fields in declared order;
// the failure is the reader's text. An rvalue is taken over. A Request becomes a mission in
// the journal, so it is read with the nesting budget left at a mission's place there: a
// control whose `equals` could not be stored is refused here ("recursion limit exceeded").
std::expected<Request, std::string> mission_request_from_json_value(
    nlohmann::json&& value, records::Nesting nesting = {journal_levels::kMission});
std::expected<Request, std::string> mission_request_from_json_value(
    const nlohmann::json& value, records::Nesting nesting = {journal_levels::kMission});
std::expected<SkillRequest, std::string> skill_request_from_json_value(nlohmann::json&& value);
std::expected<SkillRequest, std::string> skill_request_from_json_value(const nlohmann::json& value);
std::expected<DelegateRequest, std::string> delegate_request_from_json_value(nlohmann::json&& value);
std::expected<DelegateRequest, std::string> delegate_request_from_json_value(const nlohmann::json& value);
std::expected<DelegateTask, std::string> delegate_task_from_json_value(nlohmann::json&& value);
std::expected<DelegateTask, std::string> delegate_task_from_json_value(const nlohmann::json& value);

// What the turn engine answers a tool call it does not act on: {"error":..,"status":"BLOCKED"}.
nlohmann::json tool_blocked_result(std::string_view error);
// The errors of arguments that fail to read, per tool (the reader's own text is not passed on).
inline constexpr std::string_view kPlanInvalid = "Plan inválido";
inline constexpr std::string_view kSkillRequestInvalid = "Solicitud de skill inválida";
inline constexpr std::string_view kDelegationInvalid = "Delegación inválida";

inline constexpr std::string_view kDelegationNeedsTwoTasks = "Se requieren exactamente dos tareas independientes";
inline constexpr std::string_view kDelegationScopeInvalid = "Alcance de subagente inválido";
inline constexpr std::size_t kDelegateObjectiveMaxBytes = 4'000;
inline constexpr std::size_t kDelegateContextMaxBytes = 40'000;

// The turn engine's rules for a delegation read well, in order: exactly two tasks
// (kDelegationNeedsTwoTasks); then for each task a role of "research", "developer" or
// "critic", an objective that is not blank (Unicode white space) and at most 4,000 bytes, a
// context of at most 40,000 bytes that neither secret detector flags, and an objective the
// extended detector does not flag (kDelegationScopeInvalid).
records::Status delegate_request_check(const DelegateRequest& request);

}  // namespace kavro::agent
