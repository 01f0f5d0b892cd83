/*
 * Carries out the function calls of one round and writes their answers into the conversation. The
 * round's text is narrated and its model message appended first, then the batch is refused whole,
 * handed to the question step, or run call by call through route_call. Each step either fills a
 * response or yields an end, which leaves the batch at once. The steps share TurnState, so a later
 * call sees what an earlier one changed.
 */
#include "vertex/engine/tool_dispatch.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/capability.hpp"
#include "vertex/engine/document_step.hpp"
#include "vertex/engine/final_delivery.hpp"
#include "vertex/engine/media_step.hpp"
#include "vertex/engine/search_step.hpp"
#include "vertex/engine/tool_routes.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/engine/turn_messages.hpp"
#include "vertex/engine/turn_outcomes.hpp"
#include "vertex/events/turn_event_kind.hpp"
#include "vertex/evidence/function_refusals.hpp"
#include "flow_control/cancel_and_locks.hpp"
#include "vertex/generation/tool_name.hpp"

namespace kavro::vertex {

using nlohmann::json;

namespace {

// Missing or null arguments become a static empty object, which keeps the returned reference valid
// after the function ends. Arguments of another type are passed on unchanged, so readers must
// check for an object themselves.
const json& args_of(const json& call) {
  static const json no_args = json::object();
  if (!call.is_object()) return no_args;
  const auto found = call.find("args");
  return found == call.end() || found->is_null() ? no_args : *found;
}

// The view points into the call's own string and is good only while that call lives unchanged.
std::optional<std::string_view> name_of(const json& call) {
  if (!call.is_object()) return std::nullopt;
  const auto found = call.find("name");
  if (found == call.end() || !found->is_string()) return std::nullopt;
  return std::string_view(found->get_ref<const std::string&>());
}

bool asks_web_read(const json& args) {
  if (!args.is_object()) return false;
  const auto found = args.find("capability");
  return found != args.end() && found->is_string() &&
         found->get_ref<const std::string&>() == records::capability::kWebRead;
}

json function_response(json name, json response) {
  return json{{"functionResponse", {{"name", std::move(name)}, {"response", std::move(response)}}}};
}

// The step of one call, by its exact name: sets the call's result object, or yields how the turn
// ends.
std::optional<TurnResult> route_call(TurnState& state, const json& call, json& response) {
  const json& args = args_of(call);
  // A call without a usable name holds no value here, equals none of the names below and ends as
  // an unknown tool.
  const auto name = name_of(call);
  if (name == tool_name::kPlan) return run_plan_step(state, args, response);
  if (name == tool_name::kSkillLoad) return run_skill_load_step(state, args, response);
  if (name == tool_name::kSkillSave) return run_skill_save_step(state, args, response);
  if (name == tool_name::kMission) return run_mission_step(state, args, response);
  if (name == tool_name::kOperation) return run_operation_step(state, args, response);
  if (name == tool_name::kSource) return run_source_step(state, args, response);
  if (name == tool_name::kSearch) return run_search_step(state, args, response);
  // Images and videos share one step; the flag is true for video.
  if (name == tool_name::kImage) return run_media_step(state, false, args, response);
  if (name == tool_name::kVideo) return run_media_step(state, true, args, response);
  if (name == tool_name::kSkill) return run_skill_procedure_step(state, args, response);
  if (name == tool_name::kDelegate) return run_delegate_step(state, args, response);
  if (name == tool_name::kDocument) return run_document_step(state, args, response);
  response = unknown_tool_result();
  return std::nullopt;
}

}  // namespace

json unknown_tool_result() { return json{{"status", "BLOCKED"}, {"error", kUnknownTool}}; }

json response_name_for(const json& call) {
  if (auto name = name_of(call)) return json(*name);
  return json(tool_name::kOperation);
}

std::optional<TurnResult> dispatch_round_calls(TurnState& state) {
  RoundState& round = state.round;
  // A reference, not a copy: a step must not replace round_calls while the loop below walks over
  // it.
  const json& calls = round.round_calls;
  narrate_round_text(state);
  const json& result = round.round_result;
  // The model's message goes in before any answer, refusals included, because a function response
  // has to follow the call it answers.
  state.contents.push_back(model_message(result.is_object() && result.contains("parts") ? result.at("parts")
                                                                                              : json::array()));
  // Cleared for each batch, or an approval left from an earlier one would end this batch as
  // waiting.
  state.approval_pending = false;

  // Exactly kBatchCallLimit calls still pass; one more and none of them runs.
  if (calls.size() > kBatchCallLimit) {
    state.contents.push_back(json{{"role", "user"}, {"parts", function_response_batch_limit(calls)}});
    return std::nullopt;
  }
  // A question is served only when it is alone. Among other calls it reaches route_call, which has
  // no branch for it, and is answered as an unknown tool.
  if (calls.size() == 1 && name_of(calls[0]) == tool_name::kQuestion) {
    return run_question_batch(state, args_of(calls[0]));
  }

  json batch_responses = json::array();
  for (const json& call : calls) {
    if (asks_web_read(args_of(call))) {
      state.send(json{{"stage", kStageCheckingSource}, {"kind", turn_event_kind::kStatus}});
    }
    // Checked again before each call, since one step can use up the time. If it runs out before
    // the third call, the first two have taken effect, but their responses are not added to the
    // conversation.
    if (state.elapsed_ms() >= static_cast<std::uint64_t>(kDispatchWindow.count())) {
      return TurnResult(partial_outcome(state, kTimeCheckpointRequired, round.context_tokens));
    }
    if (state.cancelled()) {
      // Raises the chat's own flag as well, so work that watches that flag learns of the stop.
      if (state.inputs.agent_runtime != nullptr) {
        flow_control::agent_chat_cancel_flag(state.inputs.agent_runtime->cancellation, state.inputs.conversation_id)
            ->store(true);
      }
      return TurnResult(turn_stopped(kStoppedBeforeDispatch));
    }
    json response;
    if (auto end = route_call(state, call, response)) return end;
    batch_responses.push_back(function_response(response_name_for(call), std::move(response)));
  }
  // Looked at after the whole batch, so calls that follow the one needing approval have been run
  // too.
  if (state.approval_pending) return approval_outcome(state);
  state.contents.push_back(json{{"role", "user"}, {"parts", std::move(batch_responses)}});
  return std::nullopt;
}

}  // namespace kavro::vertex
