/*
 * Pulls conversation texts one by one out of an archive's parts, for a checking pass and a
 * converting pass. Elements joins the parts into one sequence that both passes draw from.
 * check_export compares shapes and counts; the format it finds is what read_export expects as its
 * argument. read_export gives read_in_order a locked source of texts and a conversion that runs
 * outside that lock.
 */
#include "history_import/export_reader.hpp"

#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "history_import/chatgpt_chat.hpp"
#include "history_import/claude_chat.hpp"
#include "history_import/conversation_shape.hpp"
#include "history_import/export_limits.hpp"
#include "history_import/json_array_stream.hpp"
#include "history_import/ordered_reading.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::history_import {
namespace {

using nlohmann::json;

// The conversations' texts of every part, in order.
class Elements {
 public:
  // Holds a reference, so the archive must outlive this object.
  explicit Elements(const ExportArchive& archive) : archive_(archive) {}

  // Gives a text, nullopt after the last part, or a failure. A part that is an empty array adds
  // nothing, and the loop goes on to the next one.
  std::expected<std::optional<std::string>, ImportFailure> next() {
    for (;;) {
      if (!stream_) {
        if (part_ == archive_.parts()) return std::nullopt;
        auto source = archive_.open_part(part_++);
        if (!source) return std::unexpected(source.error());
        source_ = std::move(*source);
        stream_.emplace(*source_, kMaxConversationBytes);
      }
      auto element = stream_->next();
      // A failure or a text goes straight to the caller; what falls through is a successful
      // nullopt, the end of this part.
      if (!element || *element) return element;
      // The stream was built over *source_, so it is dropped before the source.
      stream_.reset();
      source_.reset();
    }
  }

 private:
  const ExportArchive& archive_;
  std::size_t part_ = 0;
  std::unique_ptr<ByteSource> source_;
  // Declared after source_ so that it is also destroyed before it.
  std::optional<JsonArrayStream> stream_;
};

// ChatGPT's shape is tried first and wins if both tests would pass; nullopt means neither did.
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
  Elements elements(archive);
  for (;;) {
    auto element = elements.next();
    if (!element) return std::unexpected(element.error());
    if (!*element) break;
    auto shape = shapes.shape_of(**element);
    if (!shape) return std::unexpected(shape.error());
    // `format` is empty until the first conversation sets it, so that one is accepted in either
    // shape.
    if (format && *shape != *format) return std::unexpected(ImportFailure::OtherShape);
    format = *shape;
    ++summary.chats;
    // Looked at between conversations, so a stop takes effect after the one in hand has been read.
    if (common::cancelled(stop)) return std::unexpected(ImportFailure::Stopped);
  }
  summary.format = format.value_or(ExportFormat::ChatGpt);
  return summary;
}

std::expected<void, ImportFailure> read_export(const ExportArchive& archive, ExportFormat format, const ChatSink& on_chat,
                                               const ExportReading& options) {
  // The archive is read by one thread at a time: the stream of conversations and the pictures.
  std::mutex archive_mutex;
  Elements elements(archive);
  ChatImageLookup images;
  // The wrapper is made only when there is a lookup to call. Otherwise `images` would look set,
  // and using it would call an empty std::function, which throws.
  if (options.images) {
    images = [&](std::string_view chat_id, std::string_view file_id) {
      std::lock_guard reading(archive_mutex);
      return options.images(chat_id, file_id);
    };
  }
  // These lambdas refer to locals of this call, so no thread may still use them once read_in_order
  // returns.
  OrderedReading reading{
      .next =
          [&] {
            std::lock_guard reading(archive_mutex);
            return elements.next();
          },
      .convert = [&](std::string& element) -> std::expected<ImportedChat, ImportFailure> {
        // Parsing and conversion need no lock; just the pull of the text and the image lookups
        // take turns.
        auto value = records::read_json_text(element);
        if (!value) return std::unexpected(ImportFailure::InvalidJson);
        // A conversation of neither shape gives nullopt, which differs from any format and is
        // refused here too.
        if (format_of(*value) != format) return std::unexpected(ImportFailure::OtherShape);
        ImportedChat chat = format == ExportFormat::ChatGpt ? chatgpt_chat(*value, element, images) : claude_chat(*value, element);
        if (options.prepare) {
          if (auto prepared = options.prepare(chat); !prepared) return std::unexpected(prepared.error());
        }
        return chat;
      },
      .on_chat = on_chat,
      .on_dropped = options.on_dropped,
  };
  return read_in_order(reading, options.threads);
}

}  // namespace kavro::history_import
