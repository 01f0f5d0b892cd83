#include "history_import/export_reader.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "history_import/chatgpt_chat.hpp"
#include "history_import/claude_chat.hpp"
#include "history_import/export_limits.hpp"
#include "history_import/json_array_stream.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::history_import {
namespace {

using nlohmann::json;

std::optional<ExportFormat> format_of(const json& conversation) {
  if (is_chatgpt_conversation(conversation)) return ExportFormat::ChatGpt;
  if (is_claude_conversation(conversation)) return ExportFormat::Claude;
  return std::nullopt;
}

// Every conversation of every part, converted, to `on_chat`; the format is the first one's
// unless `format` is given.
std::expected<ExportSummary, ImportFailure> each_chat(const ExportArchive& archive, std::optional<ExportFormat> format,
                                                      const ChatSink& on_chat) {
  ExportSummary summary;
  for (std::size_t part = 0; part < archive.parts(); ++part) {
    auto source = archive.open_part(part);
    if (!source) return std::unexpected(source.error());
    JsonArrayStream stream(**source, kMaxConversationBytes);
    for (;;) {
      auto element = stream.next();
      if (!element) return std::unexpected(element.error());
      if (!*element) break;
      auto value = records::read_json_text(**element);
      if (!value) return std::unexpected(ImportFailure::InvalidJson);
      const auto shape = format_of(*value);
      if (!shape || (format && *shape != *format)) return std::unexpected(ImportFailure::OtherShape);
      format = shape;
      ImportedChat chat = *shape == ExportFormat::ChatGpt ? chatgpt_chat(*value, **element) : claude_chat(*value, **element);
      ++summary.chats;
      if (!on_chat(std::move(chat))) {
        summary.format = *format;
        return summary;
      }
    }
  }
  summary.format = format.value_or(ExportFormat::ChatGpt);
  return summary;
}

}  // namespace

std::expected<ExportSummary, ImportFailure> check_export(const ExportArchive& archive, const common::CancelFlag& stop) {
  bool stopped = false;
  auto summary = each_chat(archive, std::nullopt, [&](ImportedChat&&) {
    stopped = common::cancelled(stop);
    return !stopped;
  });
  if (summary && stopped) return std::unexpected(ImportFailure::Stopped);
  return summary;
}

std::expected<void, ImportFailure> read_export(const ExportArchive& archive, ExportFormat format, const ChatSink& on_chat) {
  auto summary = each_chat(archive, format, on_chat);
  if (!summary) return std::unexpected(summary.error());
  return {};
}

}  // namespace kavro::history_import
