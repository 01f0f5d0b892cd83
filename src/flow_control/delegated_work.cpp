/*
 * Writes journal events for a skill's mission and for a delegated specialist. Both entry points
 * lock the journal, stop when it is unusable, build a details object, append one event and save
 * before the lock is released. The skill path copies chosen members of the description, while the
 * specialist path screens the role, task and record and limits the size of the kept record.
 */
#include "flow_control/delegated_work.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "flow_control/receipts.hpp"
#include "records/json_value.hpp"

namespace kavro::flow_control {
namespace {

// The value under `key` of an object, null when it is missing or `value` is no object.
nlohmann::json member_or_null(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nlohmann::json() : *found;
}

// The specialist's record as kept: screened for secrets, and no larger than any text the agent
// may write.
nlohmann::json kept_record(const nlohmann::json& record) {
  nlohmann::json kept = screened(record);
  // The size is measured after screening, on the text that would be kept. A record that cannot be
  // written as JSON gets the same marker as one that is too large.
  auto written = records::json_value_to_string(kept);
  if (!written || written->size() > kSubagentRecordLimit) return std::string(kOversized);
  return kept;
}

}  // namespace

std::expected<void, std::string> skill_mission_register(AgentRuntime& runtime, std::string_view conversation,
                                                        const agent::Mission& mission,
                                                        const nlohmann::json& skill_description) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  // The caller's mission object is not enough: the journal must hold a mission with the same id in
  // this chat, or no event is added.
  const bool stored = mission.conversation == conversation &&
                      std::any_of(state->journal.missions.begin(), state->journal.missions.end(),
                                  [&](const agent::Mission& m) { return m.id == mission.id && m.conversation == conversation; });
  if (!stored) return std::unexpected(std::string("Misión de skill fuera del chat"));
  const nlohmann::json skills = member_or_null(skill_description, "skills");
  // A missing, empty or non-array "skills" gives null here, and member_or_null then gives null for
  // the hash, id and version; the event is still recorded.
  const nlohmann::json first = skills.is_array() && !skills.empty() ? skills.front() : nlohmann::json();
  nlohmann::json details = nlohmann::json::object();
  details["authority"] = "EXISTING_NATIVE_PERMISSION_ENGINE";
  details["bundle_sha256"] = member_or_null(first, "bundle_sha256");
  details["mission_id"] = mission.id;
  details["skill_id"] = member_or_null(first, "id");
  details["version"] = member_or_null(first, "version");
  agent_append_event(*state, conversation, "skill", "READY", details);
  return agent_journal_save(*state);
}

std::expected<void, std::string> mission_register_subagent(AgentRuntime& runtime, std::string_view conversation,
                                                           std::string_view role, std::string_view task,
                                                           std::string_view status, const nlohmann::json& record) {
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  // A specialist's words come from a model: nothing secret-like is kept in the journal.
  const nlohmann::json grants = member_or_null(record, "capability_grants");
  nlohmann::json details = nlohmann::json::object();
  details["agent_id"] = screened(member_or_null(record, "agent_id"));
  // A missing or non-array value is recorded as an empty array.
  details["capability_grants"] = grants.is_array() ? screened(grants) : nlohmann::json::array();
  details["context_scope"] = "TASK_ONLY";
  details["mission_id"] = screened(member_or_null(record, "mission_id"));
  // The ids and grants are also stored as separate members, so they remain when the whole record
  // is replaced by the size marker.
  details["result"] = kept_record(record);
  details["role"] = screened(role);
  details["task"] = screened(task);
  agent_append_event(*state, conversation, "subagent", status, details);
  return agent_journal_save(*state);
}

}  // namespace kavro::flow_control
