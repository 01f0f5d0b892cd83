#pragma once
// The records the model's question and plan tools produce: the question put to the user (two or
// three options, one recommended) and the visible plan (1 to 12 steps, at most one in progress).
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

// The `status` of a turn's question: waiting for the person, then answered.
namespace question_status {
inline constexpr std::string_view kWaitingAnswer = "WAITING_ANSWER";
inline constexpr std::string_view kAnswered = "ANSWERED";
}  // namespace question_status

// The question record {authority "NONE", objective, options, prompt, recommended, status
// "WAITING_ANSWER"} from a kavro_question call's arguments, or the first failing check's text:
// "Pregunta inválida", "Se requieren dos o tres opciones", "Opción inválida", "Recomendación
// inválida". Texts are kept as sent.
std::expected<nlohmann::json, std::string> question_tool_validate(const nlohmann::json& args,
                                                                   std::string_view objective);

// The plan items {content, detail, status} read from a kavro_plan call's `items` (null when it
// was absent), or nothing when the list is refused: not 1 to 12 steps, or a step whose content
// is blank or looks like a secret. Contents are trimmed and cut to 120 characters, details cut to
// 280 (a detail that looks like a secret is left empty). The first step sent in progress stays
// so; with none, the first pending one starts.
std::optional<nlohmann::json> vertex_plan_items_from_args(const nlohmann::json& items);

// Gives each new item the operation counters (`ops`, `ops_total`) of the first current item with
// an equal content, when that item has an `ops` list.
void plan_carry_operation_counts(const nlohmann::json& current, nlohmann::json& next);

// Sets the detail of the item at `index`, when there is one.
void json_set_detail_field(nlohmann::json& items, std::size_t index, std::string text);

}  // namespace kavro::vertex
