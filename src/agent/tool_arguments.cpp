/*
 * Turns the parsed JSON arguments of a tool call into typed records, then checks a delegation
 * before it is acted on. Each record type has a table naming its fields, and the read functions
 * hand the JSON to the generic reader for that type. Reading settles only the shape of the data.
 * The rules on task count, role, size and secrets are applied by delegate_request_check, which
 * needs a record that has already been read.
 */
#include "agent/tool_arguments.hpp"

#include "agent/delegate_role.hpp"
#include "common/utf8.hpp"
#include "common/secret_detector.hpp"
#include "private_storage/sensitive_text.hpp"
#include "records/record_table.hpp"

namespace kavro::agent {

// The table is a function-local static: it is built on the first call, once even when threads race
// to it, and the returned reference stays valid for later callers.
const records::RecordTable& record_table(std::type_identity<Request>) {
  using namespace records;
  // The order of the entries is part of the input format, because an array fills the fields in
  // this order. Leaving out controls gives an empty list, while a missing objective or steps
  // refuses the record.
  static const RecordTable table("Request", refuse_undeclared, {
      required<&Request::objective>("objective"),
      required<&Request::steps>("steps"),
      defaulted<&Request::controls>("controls"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<SkillRequest>) {
  using namespace records;
  static const RecordTable table("SkillRequest", refuse_undeclared, {
      required<&SkillRequest::skill>("skill"),
      required<&SkillRequest::args>("args"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<DelegateTask>) {
  using namespace records;
  static const RecordTable table("DelegateTask", refuse_undeclared, {
      required<&DelegateTask::role>("role"),
      required<&DelegateTask::objective>("objective"),
      required<&DelegateTask::context>("context"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<DelegateRequest>) {
  using namespace records;
  static const RecordTable table("DelegateRequest", refuse_undeclared, {
      required<&DelegateRequest::tasks>("tasks"),
  });
  return table;
}

std::expected<Request, std::string> mission_request_from_json_value(nlohmann::json&& value, records::Nesting nesting) {
  return records::from_json_value<Request>(std::move(value), nesting);
}
std::expected<Request, std::string> mission_request_from_json_value(const nlohmann::json& value,
                                                                    records::Nesting nesting) {
  return records::from_json_value<Request>(value, nesting);
}
std::expected<SkillRequest, std::string> skill_request_from_json_value(nlohmann::json&& value) {
  return records::from_json_value<SkillRequest>(std::move(value));
}
std::expected<SkillRequest, std::string> skill_request_from_json_value(const nlohmann::json& value) {
  return records::from_json_value<SkillRequest>(value);
}
std::expected<DelegateRequest, std::string> delegate_request_from_json_value(nlohmann::json&& value) {
  return records::from_json_value<DelegateRequest>(std::move(value));
}
std::expected<DelegateRequest, std::string> delegate_request_from_json_value(const nlohmann::json& value) {
  return records::from_json_value<DelegateRequest>(value);
}
std::expected<DelegateTask, std::string> delegate_task_from_json_value(nlohmann::json&& value) {
  return records::from_json_value<DelegateTask>(std::move(value));
}
std::expected<DelegateTask, std::string> delegate_task_from_json_value(const nlohmann::json& value) {
  return records::from_json_value<DelegateTask>(value);
}

// The JSON library makes an object, not an array, from a braced list whose elements are all pairs
// starting with a string.
nlohmann::json tool_blocked_result(std::string_view error) { return {{"error", error}, {"status", "BLOCKED"}}; }

namespace {

bool is_delegate_role(std::string_view role) {
  return role == delegate_role::kResearch || role == delegate_role::kDeveloper || role == delegate_role::kCritic;
}

bool task_in_scope(const DelegateTask& task) {
  // Trimming serves the blank test only; the limits count the untrimmed bytes, so 2,001 two-byte
  // letters make 4,002 and are refused as an objective. The size tests come before the detectors,
  // which therefore scan bounded text. An empty context passes the size test.
  return is_delegate_role(task.role) && !common::trim_unicode_whitespace(task.objective).empty() &&
         task.objective.size() <= kDelegateObjectiveMaxBytes && task.context.size() <= kDelegateContextMaxBytes &&
         !common::contains_secret_like_text(task.context) &&
         !private_storage::contains_secret_like_text_extended(task.context) &&
         !private_storage::contains_secret_like_text_extended(task.objective);
}

}  // namespace

records::Status delegate_request_check(const DelegateRequest& request) {
  // The count is tested first, so three tasks with a bad role among them are answered with the
  // count error.
  if (request.tasks.size() != 2) return std::unexpected(std::string(kDelegationNeedsTwoTasks));
  for (const auto& task : request.tasks) {
    if (!task_in_scope(task)) return std::unexpected(std::string(kDelegationScopeInvalid));
  }
  return {};
}

}  // namespace kavro::agent
