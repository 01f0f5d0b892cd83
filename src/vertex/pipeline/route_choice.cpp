#include "vertex/pipeline/route_choice.hpp"

#include <optional>

#include "common/digest.hpp"
#include "gateway/router/classification_json.hpp"
#include "gateway/router/classify.hpp"
#include "records/message_role.hpp"
#include "vertex/connection/model_catalogue.hpp"
#include "vertex/generation/generation_error.hpp"
#include "records/json_members.hpp"

namespace kavro::vertex::pipeline {

using records::member;
using records::text_is;
namespace {

using nlohmann::json;

constexpr std::string_view kProModel = "gemini-3.1-pro-preview";
constexpr std::string_view kRepairModel = "gemini-3.7-flash";

// The member `key` of `value` when `value` is an object holding it; null otherwise.


bool reusable(const json& previous, const gateway::router::Classification& fresh) {
  return text_is(member(previous, "policy"), gateway::router::kRouterPolicy) &&
         text_is(member(previous, "decision_owner"), gateway::router::kDecisionOwner) &&
         member(previous, "permissions_granted").is_boolean() && !member(previous, "permissions_granted").get<bool>() &&
         text_is(member(previous, "depth"), records::enum_name(fresh.depth));
}

bool repair_wanted(const records::Conversation& conversation, bool asks_to_continue) {
  if (!asks_to_continue || conversation.messages.empty()) return false;
  const json& last = conversation.messages.back().get();
  if (!text_is(member(last, "role"), records::message_role::kAssistant)) return false;
  if (!text_is(member(member(member(last, "processing_trace"), "routing"), "model"), kProModel)) return false;
  // The failed turn's record stores its error as text alone (a code beside it would change the
  // conversation files): the generation's own table reads the code back from the stored text.
  const json& error = member(last, "error");
  if (!error.is_string()) return false;
  const GenerationFailure failure = stored_generation_failure(error.get_ref<const std::string&>());
  return failure == GenerationFailure::RateLimited || failure == GenerationFailure::Ambiguous;
}

}  // namespace

json previous_turn_route(const records::Conversation& conversation) {
  if (conversation.messages.empty()) return json();
  const json& last = conversation.messages.back().get();
  if (text_is(member(last, "role"), records::message_role::kAssistant)) {
    return member(member(last, "processing_trace"), "routing");
  }
  return member(last, "request_routing");
}

std::expected<TurnRoute, std::string> choose_turn_route(records::Conversation& conversation, const RouteRequest& request) {
  std::optional<intent::PreparedMessage> prefixed;
  if (request.research) prefixed = intent::prefixed_message(kDeepResearchPrefix, request.objective);
  const intent::PreparedMessage& routing = prefixed ? *prefixed : request.objective;
  auto classify = [&] {
    return gateway::router::classify(routing.text, routing.lowered, request.attachment_count,
                                     conversation.context_tokens);
  };

  // A previous route counts only for a request to go on; it stays when it passes the reuse
  // test against a fresh rating, and the fresh rating is the route otherwise.
  json route;
  if (request.continuation || request.asks_to_continue) {
    json previous = previous_turn_route(conversation);
    if (previous.is_object()) {
      const auto fresh = classify();
      route = reusable(previous, fresh) ? std::move(previous) : gateway::router::classification_object(fresh);
    }
  }
  // The route stays a tree: it goes into the turn's messages and traces, and a repair changes it.
  if (route.is_null()) route = gateway::router::classification_object(classify());

  if (repair_wanted(conversation, request.asks_to_continue)) {
    route["model"] = kRepairModel;
    route["thinking"] = "HIGH";
    route["fallback"] = json{{"automatic_retry", false},
                             {"current_model", kRepairModel},
                             {"effects_replayed", false},
                             {"previous_model", kProModel},
                             {"trigger", "EXPLICIT_HUMAN_REPAIR_AFTER_OBSERVED_PROVIDER_FAILURE"}};
    route["reason"] = kRepairReason;
  }

  const json& model = member(route, "model");
  if (!model.is_string()) return std::unexpected(std::string(kRouteInvalid));
  const json& thinking = member(route, "thinking");
  if (!thinking.is_string()) return std::unexpected(std::string(kThinkingInvalid));
  TurnRoute out{json(), model.get<std::string>(), thinking.get<std::string>()};
  if (auto checked = gemini_model_catalogue(out.model, out.thinking); !checked) return std::unexpected(checked.error());
  conversation.model = out.model;
  conversation.thinking = out.thinking;
  out.route = std::move(route);
  return out;
}

json failure_trace(std::string_view objective, const json& route) {
  return json{{"authority", kTraceAuthority},
              {"effective_objective_sha256", common::sha256_hex(objective)},
              {"routing", route},
              {"runtime", kNativeRuntimeId}};
}

}  // namespace kavro::vertex::pipeline
