#pragma once
// One chat read from an export, as KAVRO keeps it: the conversation record (its messages the
// path the export showed), its marks, and the branches set aside as the chat's versions.
#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/conversation.hpp"
#include "records/json_text_value.hpp"

namespace kavro::history_import {

enum class ExportFormat { ChatGpt, Claude };

// Why an image a message names is not kept: the export does not hold its file, or holds one that
// is not a picture of a kind kept or is over the size kept.
enum class ImageMiss { NotInExport, Refused };
// The stored record of the image whose uploaded file's id is `file_id` (an entry of the message's
// `media`), or why it is not kept. An empty lookup keeps none (each told as not in the export).
using ImageLookup = std::function<std::expected<nlohmann::json, ImageMiss>(std::string_view file_id)>;
// The same for the chat that becomes `chat_id`.
using ChatImageLookup = std::function<std::expected<nlohmann::json, ImageMiss>(std::string_view chat_id, std::string_view file_id)>;

// The stored name of a format ("chatgpt", "claude"): the `imported_from` mark's `format`.
std::string_view format_name(ExportFormat format);

// One message as the chat shows it. Thinking, tool calls and their results, an attachment's
// extracted text and a file named without its bytes are kept as folded sections.
struct ImportedMessage {
  bool from_person = false;
  std::string content;
  std::optional<std::uint64_t> time;  // ms since the epoch
  std::string model;                  // for an answer: the model that wrote it, when known
  nlohmann::json folded = nlohmann::json::array();  // [{kind, title, text}]
  std::uint32_t missing_images = 0;   // images the export names but does not hold
  std::uint32_t refused_images = 0;   // images it holds in a form not kept
  nlohmann::json media = nlohmann::json::array();  // the images kept, as the chat's stored media

  // The stored message, held as its canonical text: {"content", "folded"?, "media"?,
  // "missing_images"?, "model"?, "refused_images"?, "role", "status"?, "time"?}. Null when the
  // text cannot be written (not UTF-8, nested past the store's budget).
  records::JsonTextValue stored() const;
  // The same message as a JSON value.
  nlohmann::json to_json() const;
};

// Kinds of a folded section.
namespace folded_kind {
inline constexpr std::string_view kThinking = "thinking";
inline constexpr std::string_view kToolUse = "tool_use";
inline constexpr std::string_view kToolResult = "tool_result";
inline constexpr std::string_view kAttachment = "attachment";
inline constexpr std::string_view kFile = "file";
}  // namespace folded_kind

struct ImportedChat {
  ExportFormat format = ExportFormat::ChatGpt;
  std::string source_id;  // the export's own id of the chat
  records::Conversation conversation;
  // The chat's marks (`chat_metadata`): archived, created, imported_from {format, id}, kind,
  // pinned, updated, workspace_started.
  nlohmann::json marks;
  // The branches set aside, as the chat's `versions` value (`{"forks":[...]}`, keys in their
  // stored order), or empty when the chat has one version.
  std::string versions;
  bool archived = false;
  std::uint64_t messages = 0;  // every message read, on every branch
  // What the reading's `prepare` made of the chat on its converting thread, for whoever takes it.
  std::any prepared;
};

// The KAVRO id of the chat that `source_id` of `format` becomes: the same every import.
std::string imported_chat_id(ExportFormat format, std::string_view source_id);

// The parts every format fills the same way: id, name (the title, else the first line of the
// person's first message, else "Nueva conversación"), the model and thinking of a new chat, the
// marks. `messages` is the shown path.
ImportedChat make_imported_chat(ExportFormat format, std::string source_id, std::string_view title,
                                std::vector<ImportedMessage> messages, std::optional<std::uint64_t> created,
                                std::optional<std::uint64_t> updated, bool archived);

}  // namespace kavro::history_import
