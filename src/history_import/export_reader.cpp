#include "history_import/export_reader.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "history_import/chatgpt_chat.hpp"
#include "history_import/claude_chat.hpp"
#include "history_import/conversation_shape.hpp"
#include "history_import/export_limits.hpp"
#include "history_import/json_array_stream.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::history_import {
namespace {

using nlohmann::json;

// Each conversation's text of every part, in order, to `on_element`, which answers whether to go on.
template <typename OnElement>
std::expected<void, ImportFailure> each_element(const ExportArchive& archive, OnElement&& on_element) {
  for (std::size_t part = 0; part < archive.parts(); ++part) {
    auto source = archive.open_part(part);
    if (!source) return std::unexpected(source.error());
    JsonArrayStream stream(**source, kMaxConversationBytes);
    for (;;) {
      auto element = stream.next();
      if (!element) return std::unexpected(element.error());
      if (!*element) break;
      auto more = on_element(**element);
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
    }
  }
  return {};
}

std::optional<ExportFormat> format_of(const json& conversation) {
  if (is_chatgpt_conversation(conversation)) return ExportFormat::ChatGpt;
  if (is_claude_conversation(conversation)) return ExportFormat::Claude;
  return std::nullopt;
}

}  // namespace

std::expected<ExportSummary, ImportFailure> check_export(const ExportArchive& archive, const common::CancelFlag& stop) {
  ExportSummary summary;
  std::optional<ExportFormat> format;
  ShapeReader shapes;
  auto checked = each_element(archive, [&](std::string& element) -> std::expected<bool, ImportFailure> {
    auto shape = shapes.shape_of(element);
    if (!shape) return std::unexpected(shape.error());
    if (format && *shape != *format) return std::unexpected(ImportFailure::OtherShape);
    format = *shape;
    ++summary.chats;
    if (common::cancelled(stop)) return std::unexpected(ImportFailure::Stopped);
    return true;
  });
  if (!checked) return std::unexpected(checked.error());
  summary.format = format.value_or(ExportFormat::ChatGpt);
  return summary;
}

std::expected<void, ImportFailure> read_export(const ExportArchive& archive, ExportFormat format, const ChatSink& on_chat,
                                               const ChatImageLookup& images) {
  return each_element(archive, [&](std::string& element) -> std::expected<bool, ImportFailure> {
    auto value = records::read_json_text(element);
    if (!value) return std::unexpected(ImportFailure::InvalidJson);
    if (format_of(*value) != format) return std::unexpected(ImportFailure::OtherShape);
    return on_chat(format == ExportFormat::ChatGpt ? chatgpt_chat(*value, element, images) : claude_chat(*value, element));
  });
}

}  // namespace kavro::history_import
