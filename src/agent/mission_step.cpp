/*
 * Reads and writes mission stages and judges how stages stand against the operations they link.
 * The JSON functions share one field table, and reading a list from a JSON value goes through the
 * single-stage reader element by element. The remaining functions take const lists and keep no
 * state: they gather finished ids, look for refused operations, compare list positions and reject
 * repeated ids.
 */
#include "agent/mission_step.hpp"

#include <unordered_set>

#include "common/try.hpp"
#include "records/read_errors.hpp"
#include "records/record_table.hpp"

namespace kavro::agent {

namespace {
// Used for the unknown-field failure text, while the table below drives reading and writing; a key
// added or renamed in one must change in the other.
constexpr std::string_view kStepKeys[] = {"id", "dependencies", "proposal", "operation", "status"};

bool is_refused_status(const records::OperationStatusText& status) {
  using records::OperationStatus;
  return status.is_any_of(OperationStatus::CANCELLED, OperationStatus::EXPIRED, OperationStatus::REVOKED,
                          OperationStatus::DENIED);
}
}  // namespace

const records::RecordTable& record_table(std::type_identity<MissionStep>) {
  using namespace records;
  // Key order and names: kStepKeys. `operation` and `status` may be left out of both forms.
  static const RecordTable table("MissionStep", refuse_undeclared, {
      required<&MissionStep::id>("id"),
      defaulted<&MissionStep::dependencies>("dependencies"),
      required<&MissionStep::proposal>("proposal"),
      defaulted<&MissionStep::operation>("operation"),
      defaulted<&MissionStep::status>("status"),
  });
  return table;
}

records::Status mission_step_write_json(const MissionStep& step, std::string& out, int enclosing_levels) {
  return records::write_json(step, out, records::Nesting{enclosing_levels});
}

std::expected<nlohmann::json, std::string> mission_step_to_json_value(const MissionStep& step) {
  return records::to_json_value(step);
}

std::expected<MissionStep, std::string> mission_step_from_json_text(std::string_view text) {
  return records::from_json_text<MissionStep>(text);
}

std::expected<std::vector<MissionStep>, std::string> mission_step_list_from_json_text(std::string_view text) {
  return records::read_json_text_as<std::vector<MissionStep>>(text);
}

std::expected<MissionStep, std::string> mission_step_from_json_value(const nlohmann::json& value,
                                                                     records::Nesting nesting) {
  return records::from_json_value<MissionStep>(value, nesting);
}

std::expected<MissionStep, std::string> mission_step_from_json_value(nlohmann::json&& value,
                                                                     records::Nesting nesting) {
  return records::from_json_value<MissionStep>(std::move(value), nesting);
}

std::expected<std::vector<MissionStep>, std::string> mission_step_vec_from_json_array(nlohmann::json&& array) {
  // Checked before the loop because nlohmann iterates other kinds too: null would pass as an empty
  // list, and an object would have its values read as stages.
  if (!array.is_array()) return std::unexpected(records::invalid_type(records::found_value(array), "a sequence"));
  std::vector<MissionStep> steps;
  steps.reserve(array.size());
  for (auto& element : array) {
    // Each element is moved out as it is read, so after a failure the caller's array is partly
    // consumed and should not be reused.
    steps.push_back(KAVRO_TRY(mission_step_from_json_value(std::move(element))));
  }
  return steps;
}

std::expected<std::size_t, std::string> mission_step_field_from_name(std::string_view key) {
  if (auto index = records::field_index(record_table(std::type_identity<MissionStep>{}), key)) return *index;
  return std::unexpected(records::unknown_field(key, kStepKeys));
}

std::set<std::string> collect_finished_step_ids(const std::vector<MissionStep>& steps) {
  std::set<std::string> finished;
  for (const auto& step : steps) {
    // A skipped stage counts as finished, so a stage whose condition was false does not hold back
    // the stages that depend on it.
    if (step.status.is_any_of(records::StepStatus::COMPLETED, records::StepStatus::SKIPPED)) finished.insert(step.id);
  }
  return finished;
}

bool mission_step_operation_refused(const std::vector<MissionStep>& steps, const std::vector<Operation>& operations) {
  // One pass over the operations: the answer is whether any linked id has a refused operation.
  std::unordered_set<std::string_view> linked;
  for (const auto& step : steps) {
    if (step.operation) linked.insert(*step.operation);
  }
  if (linked.empty()) return false;
  for (const auto& operation : operations) {
    // The status test comes first and spares the hash lookup for operations that were not refused.
    if (is_refused_status(operation.status) && linked.contains(operation.id)) return true;
  }
  return false;
}

bool mission_step_is_settled(const std::vector<Operation>& operations, std::size_t candidate, std::size_t own) {
  // Must come before the indexing below. `candidate` is only compared, never used as an index, and
  // its status is not looked at, so the caller has to pass the position of a completed operation.
  if (own >= operations.size()) return false;
  // With `own` at 2, a COMPLETED operation there accepts only candidate 2; with any other status,
  // candidate 3 or 5 is accepted, but 2 and 1 are not.
  if (operations[own].status == records::OperationStatus::COMPLETED) return own == candidate;
  return own < candidate;
}

records::Status mission_plan_step_ids_check(const std::vector<MissionStep>& steps) {
  std::unordered_set<std::string_view> seen;
  for (const auto& step : steps) {
    // `insert` reports false for an id already present, so ids a, b, a are refused at the third
    // stage. An empty list passes.
    if (!seen.insert(step.id).second) return std::unexpected(std::string(kPlanStagesInvalid));
  }
  return {};
}

}  // namespace kavro::agent
