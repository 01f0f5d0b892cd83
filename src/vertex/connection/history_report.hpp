#pragma once
// A report an earlier answer delivered as a verified file, taken out of the conversation store
// only when its text still has the digest recorded at delivery.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/json_value.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kReportUnavailableText = "Informe no disponible";
inline constexpr std::string_view kReportInvalidText = "Informe inválido";
inline constexpr std::string_view kReportAlteredText = "Informe del historial sin integridad confirmada";
inline constexpr std::string_view kConversationMissingText = "Conversación inexistente";
inline constexpr std::string_view kDefaultReportTitle = "Informe KAVRO";

// Copies out of the store, so that the caller works without its lock.
struct HistoryReport {
  std::string text;                 // `artifact_content` when a text, else `content`
  std::string title;                // the recorded title when a text, else "Informe KAVRO"
  records::JsonValue stated_title;  // the recorded `title` value as stored (null when absent)
  std::string sha256;               // the recorded digest, equal to the text's
  std::filesystem::path folder;     // the private folder the store lives in
};

// The report of the assistant message at `index` of the first chat `id`, under the store's lock
// for the whole call; nothing is changed. Errors: "Estado ocupado", the unreadable notice,
// "Conversación inexistente", "Informe no disponible" (no such message, not the assistant's, or
// its file record's status is not "FILE_CREATED_AND_READBACK_VERIFIED"), "Informe inválido" (no
// text), "Informe del historial sin integridad confirmada" (the recorded digest is missing or
// differs, compared byte for byte).
std::expected<HistoryReport, std::string> history_report_open(VertexState& state, std::string_view id,
                                                              std::uint64_t index);

}  // namespace kavro::vertex
