#pragma once
// The model route of a chat turn: the router's choice, the route of the turn it continues when
// the request only asks to go on and the router still rates it at the same depth, and the
// repair to the flash model with deliberation "HIGH" when the user asks to go on after the
// previous answer failed on the provider's side (HTTP 429 or a broken connection) on the pro
// model. The chosen pair is checked against the model catalogue and written on the conversation.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/conversation.hpp"
#include "vertex/intent/prepared_message.hpp"

namespace kavro::vertex::pipeline {

// The fixed identifier of the native runtime in every processing trace.
inline constexpr std::string_view kNativeRuntimeId = "KAVRO_NATIVE_TURN_RUNTIME";
inline constexpr std::string_view kTraceAuthority = "NATIVE_PERMISSION_ENGINE_NOT_MODEL";
inline constexpr std::string_view kDeepResearchPrefix = "Investigación profunda: ";

inline constexpr std::string_view kRouteInvalid = "Ruta de inteligencia inválida";
inline constexpr std::string_view kThinkingInvalid = "Deliberación inválida";
inline constexpr std::string_view kRepairReason =
    "El intento previo registró un fallo del proveedor. Al pedir retomar, uso otra capacidad Gemini elegible con "
    "deliberación alta; conservo el objetivo, los resultados observados y los permisos vigentes.";

struct TurnRoute {
  nlohmann::json route;  // the ModelRoute object
  std::string model;
  std::string thinking;
};

struct RouteRequest {
  const intent::PreparedMessage& objective;  // the turn objective
  bool asks_to_continue = false;             // the turn's message only asks to go on
  bool research = false;                     // only true has an effect
  bool continuation = false;
  std::uint64_t attachment_count = 0;
};

// Chooses the route for a turn of `conversation` (its messages and `context_tokens` are read)
// and sets the conversation's `model` and `thinking` to the route's texts. Fails with "Ruta de
// inteligencia inválida", "Deliberación inválida" or the catalogue's text, the conversation
// unchanged.
std::expected<TurnRoute, std::string> choose_turn_route(records::Conversation& conversation, const RouteRequest& request);

// The previous route: in the last message, `processing_trace.routing` of an assistant message,
// else `request_routing`; null when there is no message.
nlohmann::json previous_turn_route(const records::Conversation& conversation);

// The processing trace of a failed turn: authority, the digest of the objective, the route and
// the runtime identifier.
nlohmann::json failure_trace(std::string_view objective, const nlohmann::json& route);

}  // namespace kavro::vertex::pipeline
