#pragma once
// The text of a conversation export, format "visible-conversation-v1": the person's messages and
// the answers of one conversation or of all, each with its role and content, as indented JSON
// with every object's keys in byte order. Tool traffic, traces, usage, summaries and chat marks
// are left out.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vertex/store/store_data.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kExportFormat = "visible-conversation-v1";
inline constexpr std::string_view kExportProduct = "KAVRO by TARNOSK";
inline constexpr std::size_t kExportMaxBytes = 8'000'000;

namespace export_text {
inline constexpr std::string_view kInvalid = "Exportación inválida";
inline constexpr std::string_view kTooLarge = "Exportación superior a 8 MB; exporta las conversaciones por separado";
}  // namespace export_text

// The document of every conversation (`all`) or of those whose id is `id`, in store order, as
// UTF-8 text: two spaces of indentation per level, ": " between key and value, "[]" for an empty
// array, non-ASCII characters as they are, no final line feed. A message is exported when its
// `role` is "user" or "assistant", as {content (null when absent), role}. Errors:
// "Conversación inexistente" (nothing selected), "Exportación inválida" (text that is not
// UTF-8), "Exportación superior a 8 MB; exporta las conversaciones por separado" (over
// 8,000,000 bytes).
std::expected<std::string, std::string> visible_conversation_text(const Data& data, std::string_view id, bool all);

// The text of an export and how many conversations it holds.
struct ExportText {
  std::string text;
  std::uint64_t conversations = 0;
};

// The same over the store, its lock held only while the text is built. Errors besides those
// above: "Estado ocupado", the unreadable notice.
std::expected<ExportText, std::string> vertex_export_text(VertexState& state, std::string_view id, bool all);

}  // namespace kavro::vertex
