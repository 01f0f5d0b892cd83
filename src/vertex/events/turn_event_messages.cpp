/*
 * Builds the JSON messages of a turn's event channel and the Spanish progress lines that go into
 * their `stage`. The functions share no state and check nothing: a value goes in as the caller
 * gives it. The `kind` decides more than the look of a line, since stage_log_sink leaves "status"
 * lines out of the turn's record and keeps non-empty ones of another kind or none.
 */
#include "vertex/events/turn_event_messages.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "vertex/events/turn_event_kind.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Counted in characters, not bytes, so a text with accents may take more than 1,500 bytes.
constexpr std::size_t kNarrationChars = 1'500;

// The owned copy also lets the lines below be joined with `+`, which std::string does not offer
// for a string_view before C++26.
std::string text(std::string_view view) { return std::string(view); }

}  // namespace

// nlohmann::json reads a braced list of pairs that each start with a string as an object, so the
// doubled braces give {"text": ...} and not a nested array.
json text_message(std::string_view fragment) { return json{{"text", text(fragment)}}; }
json stream_reset_message() { return json{{"stream_reset", true}}; }
json stream_replace_message(std::string_view replacement) { return json{{"stream_replace", text(replacement)}}; }
json status_message(std::string_view stage) { return json{{"kind", turn_event_kind::kStatus}, {"stage", text(stage)}}; }
json narration_message(std::string_view stage) {
  return json{{"kind", turn_event_kind::kNarration}, {"stage", text(stage)}};
}
json stage_message(std::string_view stage) { return json{{"stage", text(stage)}}; }

// The order of the pairs here does not matter: a nlohmann::json object sorts its keys.
json operation_status_message(std::string_view stage, std::string_view capability) {
  return json{{"capability", text(capability)}, {"kind", turn_event_kind::kStatus}, {"stage", text(stage)}};
}

// stage_log_sink keeps this line and copies the id and status into its process event as
// `operation` and `status`.
json step_message(std::string_view stage, std::string_view operation_id, std::string_view operation_status) {
  return json{{"kind", turn_event_kind::kStep},
              {"operation_id", text(operation_id)},
              {"operation_status", text(operation_status)},
              {"stage", text(stage)}};
}

json plan_message(const json& items) { return json{{"plan", items}}; }
json usage_message(std::uint64_t total_tokens) { return json{{"usage", total_tokens}}; }
json media_message(const json& record) { return json{{"media", record}}; }

json document_start_message(std::string_view id, std::string_view title) {
  return json{{"document_start", json{{"id", text(id)}, {"title", text(title)}}}};
}
json document_delta_message(std::string_view id, std::string_view fragment) {
  return json{{"document_delta", json{{"id", text(id)}, {"text", text(fragment)}}}};
}
json document_reset_message(std::string_view id) { return json{{"document_reset", json{{"id", text(id)}}}}; }
// The hash is the caller's and is not computed or compared with `whole` here.
json document_done_message(std::string_view id, std::string_view title, std::string_view whole,
                           std::string_view sha256) {
  return json{{"document_done", json{{"id", text(id)}, {"sha256", text(sha256)}, {"text", text(whole)}, {"title", text(title)}}}};
}
json document_failed_message(std::string_view id) { return json{{"document_failed", json{{"id", text(id)}}}}; }

// One memory has its own wording without a number; zero takes the plural, "Recordé 0 cosas de
// otras conversaciones".
std::string recalled_memories_stage(std::uint64_t count) {
  if (count == 1) return "Recordé algo de otra conversación";
  return "Recordé " + std::to_string(count) + " cosas de otras conversaciones";
}

std::string searching_stage(std::string_view query) { return "Buscando: " + text(query); }

std::string candidates_found_stage(std::uint64_t count) {
  return "Encontré " + std::to_string(count) +
         " fuentes candidatas. Leo las más pertinentes y sigo con otras si algún sitio bloquea la lectura.";
}

// The separator goes before each name but the first: "a.org" and "b.org" give "Leyendo a.org,
// b.org".
std::string reading_domains_stage(const std::vector<std::string>& domains) {
  std::string stage = "Leyendo ";
  for (std::size_t i = 0; i < domains.size(); ++i) {
    if (i > 0) stage += ", ";
    stage += domains[i];
  }
  return stage;
}

std::string skill_saved_stage(std::string_view name) { return "Guardé la skill «" + text(name) + "» para reutilizarla."; }

std::string writing_document_stage(std::string_view title) { return "Escribiendo «" + text(title) + "»"; }

std::string video_waiting_stage(std::uint64_t seconds) { return "Creando el video… " + std::to_string(seconds) + " s"; }

// Each noun agrees with its own number: 1 angle and 4 sources give "Busqué desde 1 ángulo y
// encontré 4 fuentes".
std::string research_searched_stage(std::uint64_t angles, std::uint64_t sources) {
  return "Busqué desde " + std::to_string(angles) + (angles == 1 ? " ángulo" : " ángulos") + " y encontré " +
         std::to_string(sources) + (sources == 1 ? " fuente" : " fuentes") +
         ". Leo las más sólidas y sigo con otras si algún sitio no deja leer.";
}

// `index` is printed as given, so the first section needs 1, not 0, to read "Escribiendo 1 de 5".
std::string designing_section_stage(std::uint64_t index, std::uint64_t count, std::string_view title) {
  return "Escribiendo " + std::to_string(index) + " de " + std::to_string(count) + ": " + text(title);
}

std::string specialist_stage(std::string_view role, std::string_view line) {
  return "Especialista " + text(role) + ": " + text(line);
}

// The fixed head ends in a space, so 30 seconds read "Reintento en 30 s".
std::string rate_limited_stage(std::uint64_t seconds) {
  return text(kStageRateLimitedHead) + std::to_string(seconds) + " s";
}

// Trimming comes before the cut, so leading white space does not use up the character limit, and a
// text of white space alone gives no narration instead of an empty line.
std::optional<std::string> model_text_narration(std::string_view model_text) {
  const std::string_view trimmed = common::trim_unicode_whitespace(model_text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(common::first_scalars(trimmed, kNarrationChars));
}

}  // namespace kavro::vertex
