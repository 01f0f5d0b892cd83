/*
 * Checks one delegation request, runs its two tasks side by side and folds the outcomes into a
 * single answer and the turn's counters. Refusals are settled first: the turn's flag, the
 * arguments, then the mission evidence; after that the stage is announced and run_pair blocks
 * until both specialists are done. The specialists share a locked event channel, and the turn's
 * token total and observations are changed afterwards, on the calling thread, once both outcomes
 * are good.
 */
#include "vertex/engine_tools/delegate_tool.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <mutex>

#include <nlohmann/json.hpp>

#include "agent/selections.hpp"
#include "agent/tool_arguments.hpp"
#include "common/clock.hpp"
#include "common/saturating_add.hpp"
#include "common/try.hpp"
#include "flow_control/grants.hpp"
#include "records/json_members.hpp"
#include "records/json_value.hpp"
#include "vertex/engine_tools/operation_records.hpp"
#include "vertex/engine_tools/specialist_loop.hpp"
#include "vertex/engine_tools/specialist_texts.hpp"
#include "vertex/events/turn_event_messages.hpp"
#include "vertex/generation/usage_tokens.hpp"

namespace kavro::vertex {

using nlohmann::json;

namespace {

using SpecialistOutcome = std::expected<json, std::string>;

json blocked(std::string_view error) { return agent::tool_blocked_result(error); }

// The running mission's first six operation records as one JSON array text; empty without a
// mission and while the mission has recorded no operation (the context then stands alone); an
// error text when the mission cannot be read or the records cannot be written.
std::expected<std::string, std::string> mission_evidence_text(const DelegationScope& scope) {
  if (!scope.adaptive_mission) return std::string();
  const agent::Mission mission =
      KAVRO_TRY(flow_control::mission_get(*scope.agent_runtime, scope.conversation_id, *scope.adaptive_mission));
  const json records = operation_list_from_result(*scope.agent_runtime, scope.conversation_id, mission);
  // An empty array would be written as "[]", which is a non-empty text; returning here keeps "no
  // evidence" empty.
  if (records.empty()) return std::string();
  json kept = json::array();
  // operation_list_from_result gives at most 16 records; the first six of them are kept and later
  // ones are left out.
  for (std::size_t i = 0; i < records.size() && i < kDelegationEvidenceRecords; ++i) kept.push_back(records[i]);
  auto text = records::json_value_to_string(kept);
  if (!text) return std::unexpected(std::string(kDelegationEvidenceInvalid));
  return std::move(*text);
}

// The turn's channel shared by both specialists: one message at a time.
EventChannel one_at_a_time(const EventChannel& target) {
  // Held by shared pointer so that each copy of the returned channel locks the same mutex. The
  // lock is not recursive: a delivery must not send on this channel again.
  auto guard = std::make_shared<std::mutex>();  // guards only the hand-off to `target`
  return EventChannel([guard, target](const json& message) -> EventDelivery {
    std::lock_guard lock(*guard);
    return target.deliver(message);
  });
}

// Turns an exception into an error outcome. On the calling thread, an escaping one would leave
// run_pair without waiting for the second specialist; in the job, the promise would get no value.
SpecialistOutcome run_guarded(SpecialistInput input) {
  try {
    return run_specialist_analysis(std::move(input));
  } catch (...) {
    return std::unexpected(std::string(kSpecialistInterrupted));
  }
}

// Runs both specialists at once, the second on the blocking pool, and waits for both outcomes.
std::array<SpecialistOutcome, 2> run_pair(const DelegationScope& scope, std::array<SpecialistInput, 2> inputs) {
  // std::function needs a copyable callable and a promise can only be moved, hence the shared
  // pointer.
  auto promise = std::make_shared<std::promise<SpecialistOutcome>>();
  std::future<SpecialistOutcome> second = promise->get_future();
  std::function<void()> job = [promise, input = std::move(inputs[1])]() mutable {
    promise->set_value(run_guarded(std::move(input)));
  };
  SpecialistOutcome first;
  if (scope.post_blocking) {
    // The second is posted before the first starts here; the other way round they would run one
    // after the other.
    scope.post_blocking(std::move(job));
    first = run_guarded(std::move(inputs[0]));
  } else {
    first = run_guarded(std::move(inputs[0]));
    job();
  }
  SpecialistOutcome other = std::unexpected(std::string(kSpecialistInterrupted));
  try {
    other = second.get();
  } catch (...) {
  }
  return {std::move(first), std::move(other)};
}

std::uint64_t result_tokens(const json& result) {
  return usage_total_tokens(records::member(result, "usage")).value_or(0);
}

// The operations the specialists recorded, as the chat's agent state holds them, in its order.
void take_over_operations(const DelegationScope& scope, const json& answer) {
  const std::vector<std::string> ids = agent::delegation_operation_ids(answer);
  if (ids.empty()) return;
  auto snapshot = flow_control::agent_snapshot(*scope.agent_runtime, scope.conversation_id);
  if (!snapshot) return;
  for (agent::Operation& operation : snapshot->operations) {
    if (std::find(ids.begin(), ids.end(), operation.id) != ids.end()) scope.observations.push_back(std::move(operation));
  }
}

}  // namespace

json run_delegate_tool(DelegationScope& scope, const json& args) {
  if (scope.delegation_used) return blocked(kDelegationOncePerTurn);
  // Set before the arguments are read, so a malformed call uses up the turn's delegation and a
  // corrected one is blocked.
  scope.delegation_used = true;
  auto request = agent::delegate_request_from_json_value(args);
  if (!request) return blocked(agent::kDelegationInvalid);
  if (auto checked = agent::delegate_request_check(*request); !checked) return blocked(checked.error());
  auto evidence = mission_evidence_text(scope);
  if (!evidence) return blocked(evidence.error());

  const std::string delegation_id = std::string(kDelegationIdPrefix) + std::to_string(common::unix_time_ms_now());
  (void)on_event_channel_send(scope.on_event, narration_message(kStageDelegation));

  // Built once, outside the loop: a channel made per specialist would have its own mutex, and the
  // two could deliver at the same moment.
  const EventChannel shared_channel = one_at_a_time(scope.on_event);
  std::array<SpecialistInput, 2> inputs;
  for (std::uint32_t i = 0; i < 2; ++i) {
    // Indexing tasks[i] relies on delegate_request_check having refused any number of tasks but
    // two.
    inputs[i] = SpecialistInput{.task_index = i,
                                .task = std::move(request->tasks[i]),
                                .mission_evidence = *evidence,
                                .delegation_id = delegation_id,
                                .agent_runtime = scope.agent_runtime,
                                .conversation_id = scope.conversation_id,
                                .cloud = scope.cloud,
                                .access_token = scope.access_token,
                                .model = scope.model,
                                .cancel_flag = scope.cancel_flag,
                                .on_event = shared_channel};
  }
  auto outcomes = run_pair(scope, std::move(inputs));
  // One error blocks the whole answer, and this return comes before any token or operation is
  // added to the turn.
  for (auto& outcome : outcomes) {
    if (!outcome) return blocked(outcome.error());
  }

  const json& first = *outcomes[0];
  const json& second = *outcomes[1];
  const std::uint64_t total = common::saturating_add(result_tokens(first), result_tokens(second));
  // One COMPLETED and one other status give PARTIAL; both analyses are still in the answer.
  const bool completed =
      records::text_is(records::member(first, "status"), kSpecialistCompleted) &&
      records::text_is(records::member(second, "status"), kSpecialistCompleted);
  json answer{{"agents", json::array({first, second})},
              {"authority", kDelegationAuthority},
              {"review", kDelegationReview},
              {"status", completed ? kSpecialistCompleted : kDelegationPartial},
              {"total_tokens", total}};
  scope.turn_total_tokens = common::saturating_add(scope.turn_total_tokens, total);
  take_over_operations(scope, answer);
  return answer;
}

}  // namespace kavro::vertex
