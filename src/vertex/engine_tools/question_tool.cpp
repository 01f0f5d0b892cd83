// The question step: a round whose only call is kavro_question either ends the turn waiting for
// the user's choice, or answers the model with the reason the question was refused.
#include <nlohmann/json.hpp>

#include "records/message_role.hpp"
#include "records/turn_verification.hpp"
#include "vertex/connection/question_plan_records.hpp"
#include "vertex/engine_tools/tool_step_context.hpp"
#include "vertex/engine_tools/turn_observations.hpp"

namespace kavro::vertex {

// Exactly one half of the outcome is filled: an accepted question gives the assistant record as
// `turn_result` with a null refusal, a rejected one gives no `turn_result` and a user-role
// function response carrying the error for the model.
QuestionStepOutcome run_question_tool(ToolStepContext& context, const nlohmann::json& args) {
  using nlohmann::json;
  auto question = question_tool_validate(args, context.user_message);
  if (!question) {
    json part = {
        {"functionResponse",
         {{"name", "kavro_question"}, {"response", {{"error", question.error()}, {"status", "NOT_DISPATCHED"}}}}}};
    return QuestionStepOutcome{.turn_result = std::nullopt,
                               .refusal_message = json{{"role", "user"}, {"parts", json::array({std::move(part)})}}};
  }
  // `usage` points into `context.round_result` and is copied only when the record is built. It
  // stays null when the round result is no object or has no such key, and the record then holds an
  // explicit JSON null.
  const json* usage = nullptr;
  if (context.round_result.is_object()) {
    const auto found = context.round_result.find("usage");
    if (found != context.round_result.end()) usage = &*found;
  }
  // Copied, not moved, because the prompt appears twice in the record: as the message's `content`
  // and again inside `question`, which is moved in whole.
  json prompt = (*question)["prompt"];
  json record = {{"automatic_compaction", context.automatic_compaction},
                 {"content", std::move(prompt)},
                 {"official_context_tokens", context.official_context_tokens},
                 {"operations", observations_to_json(context.observations)},
                 {"question", std::move(*question)},
                 {"role", records::message_role::kAssistant},
                 {"turn_total_tokens", context.turn_total_tokens},
                 {"usage", usage != nullptr ? *usage : json(nullptr)},
                 {"verification", records::enum_name(records::TurnVerification::PENDING_USER_INPUT)}};
  return QuestionStepOutcome{.turn_result = std::move(record), .refusal_message = nullptr};
}

}  // namespace kavro::vertex
