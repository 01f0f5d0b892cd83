/*
 * Closes a model round in one of two ways. A round that ended with calls passes through the
 * narration path, which uses the bookkeeping test to decide whether its text is kept as progress.
 * A round that ended the turn has its result moved out of the state, given its closing text events
 * and stamped with the turn's counters.
 */
#include "vertex/engine/final_delivery.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "vertex/engine/chat_synthesis.hpp"
#include "vertex/engine/turn_limits.hpp"
#include "vertex/events/turn_event_kind.hpp"
#include "vertex/generation/tool_name.hpp"

namespace kavro::vertex {

using nlohmann::json;

// A missing or empty batch counts as bookkeeping, so it yields no narration, while a call without
// a readable name counts as real work.
bool bookkeeping_only_batch(const json& calls) {
  if (!calls.is_array()) return true;
  for (const json& call : calls) {
    const json* name = call.is_object() && call.contains("name") ? &call.at("name") : nullptr;
    if (name == nullptr || !name->is_string()) return false;
    const auto& text = name->get_ref<const std::string&>();
    if (text != tool_name::kPlan && text != tool_name::kSkillLoad) return false;
  }
  return true;
}

void narrate_round_text(TurnState& state) {
  const json& result = state.round.round_result;
  const auto content = result.is_object() ? result.find("content") : result.end();
  if (!result.is_object() || content == result.end() || !content->is_string()) return;
  const std::string_view trimmed = common::trim_unicode_whitespace(content->get_ref<const std::string&>());
  if (trimmed.empty()) return;
  // The reset comes before the bookkeeping test, so a bookkeeping batch still clears the live text
  // but leaves no narration behind.
  if (!state.round.action_requested) state.send(json{{"stream_reset", true}});
  if (bookkeeping_only_batch(state.round.round_calls)) return;
  const std::string narration(common::first_scalars(trimmed, kNarrationCharacters));
  state.public_progress.push_back(json{{"text", narration}});
  state.send(json{{"kind", turn_event_kind::kNarration}, {"stage", narration}});
}

TurnResult deliver_final_answer(TurnState& state) {
  json answer = std::move(state.round.round_result);
  state.round.round_result = nullptr;
  if (!answer.is_object()) answer = json::object();
  bool document_recorded = false;
  {
    // The lock covers just this read and is released before the synthesis starts.
    auto plan = state.plan_state.lock();
    if (plan.poisoned()) return turn_failed(std::string(kPlanBusyText));
    document_recorded = plan->managed_artifact.has_value();
  }
  if (!document_recorded) add_chat_synthesis(state, answer);

  std::string final_text;
  // The synthesis wins over the content. With neither, the final text is empty and still replaces
  // the live text.
  if (auto synthesis = answer.find("chat_synthesis"); synthesis != answer.end() && synthesis->is_string()) {
    final_text = synthesis->get<std::string>();
  } else if (auto content = answer.find("content"); content != answer.end() && content->is_string()) {
    final_text = content->get<std::string>();
  }
  if (state.round.action_requested) state.send(json{{"text", final_text}});
  state.send(json{{"stream_replace", final_text}});

  answer["grounding"] = state.grounding;
  answer["operations"] = state.observations_json();
  answer["official_context_tokens"] = state.official_context_tokens;
  answer["turn_total_tokens"] = state.turn_total_tokens;
  answer["automatic_compaction"] = state.automatic_compaction;
  return answer;
}

}  // namespace kavro::vertex
