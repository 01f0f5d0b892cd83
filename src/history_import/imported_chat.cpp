/*
 * Builds the stored form of an imported chat from its parsed messages. make_imported_chat derives
 * the id, name, times and marks, then turns each message into a stored value through stored().
 * That method writes the JSON text directly and falls back on to_json's tree when the text cannot
 * be used, so the two must agree on members and on when they are left out.
 */
#include "history_import/imported_chat.hpp"

#include <algorithm>

#include "common/digest.hpp"
#include "common/utf8.hpp"
#include "records/gemini_model.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"
#include "records/message_role.hpp"
#include "records/message_status.hpp"
#include "records/thinking_level.hpp"

namespace kavro::history_import {
namespace {

using nlohmann::json;

constexpr std::string_view kUntitled = "Nueva conversación";
constexpr std::size_t kNameFromMessageBytes = 80;
constexpr std::size_t kNameBytes = 240;  // the longest name a chat is given a rename

// `text` cut to at most `bytes` at the end of a character.
std::string_view cut_at_character(std::string_view text, std::size_t bytes) {
  // Past this test text[bytes] is in range. If that byte continues a UTF-8 character, the cut
  // would split it, so the loop steps back: "aé" (3 bytes) cut at 2 becomes "a".
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// The first line of the person's first message, cut to a name's length at a character's end.
std::string name_from_messages(const std::vector<ImportedMessage>& messages) {
  for (const ImportedMessage& message : messages) {
    if (!message.from_person) continue;
    // Trimmed first so that leading blank lines do not count as the first line.
    std::string_view line = common::trim_unicode_whitespace(message.content);
    line = line.substr(0, line.find('\n'));
    // The second trim removes a carriage return or a space left at the cut.
    line = common::trim_unicode_whitespace(cut_at_character(line, kNameFromMessageBytes));
    // A message with nothing but white space is passed over for the person's next one.
    if (!line.empty()) return std::string(line);
  }
  return std::string(kUntitled);
}

// Appends the member `key` (a text JSON holds without escapes) and its separator.
void key(records::JsonWriter& writer, std::string_view name, bool first = false) {
  if (!first) writer.raw(',');
  writer.raw('"');
  writer.raw(name);
  writer.raw("\":");
}

}  // namespace

std::string_view format_name(ExportFormat format) { return format == ExportFormat::ChatGpt ? "chatgpt" : "claude"; }

// The same message as a tree. A member added here must be added to stored() as well.
json ImportedMessage::to_json() const {
  json message{{"content", content}, {"role", from_person ? records::message_role::kUser : records::message_role::kAssistant}};
  if (from_person) message["status"] = records::message_status::kComplete;
  if (time) message["time"] = *time;
  if (!from_person && !model.empty()) message["model"] = model;
  if (!folded.empty()) message["folded"] = folded;
  if (!media.empty()) message["media"] = media;
  if (missing_images > 0) message["missing_images"] = missing_images;
  if (refused_images > 0) message["refused_images"] = refused_images;
  return message;
}

records::JsonTextValue ImportedMessage::stored() const {
  // Written as the store's writer writes a value: keys in ascending byte order, no white space.
  std::string text;
  text.reserve(content.size() + 96);
  records::JsonWriter writer(text);
  writer.raw('{');
  key(writer, "content", true);
  writer.string(content);
  if (!folded.empty()) {
    key(writer, "folded");
    writer.value(folded);
  }
  if (!media.empty()) {
    key(writer, "media");
    writer.value(media);
  }
  if (missing_images > 0) {
    key(writer, "missing_images");
    writer.unsigned_integer(missing_images);
  }
  // Placed by its key: "missing_images" sorts before "model", and "model" before "refused_images".
  // A new member has to go in at its sorted place.
  if (!from_person && !model.empty()) {
    key(writer, "model");
    writer.string(model);
  }
  if (refused_images > 0) {
    key(writer, "refused_images");
    writer.unsigned_integer(refused_images);
  }
  key(writer, "role");
  writer.string(from_person ? records::message_role::kUser : records::message_role::kAssistant);
  if (from_person) {
    key(writer, "status");
    writer.string(records::message_status::kComplete);
  }
  if (time) {
    key(writer, "time");
    writer.unsigned_integer(*time);
  }
  writer.raw('}');
  // An empty value is not written, so it adds no depth.
  const auto depth_of = [](const json& value) {
    return value.empty() ? 0 : records::json_value_depth(value, records::kDepthBudget);
  };
  // The 1 is the message's own object: `folded` of depth 2 and `media` of depth 3 give 4.
  const int depth = 1 + std::max(depth_of(folded), depth_of(media));
  // What the writer refuses is held as its tree, which the store's save then refuses as it
  // refuses any value it cannot write.
  if (!writer.ok() || depth >= records::kDepthBudget) return records::JsonTextValue(to_json());
  return records::JsonTextValue::from_canonical_text(text, depth);
}

// The same conversation gets the same id on each import. The format's name goes into the hash, so
// equal source ids from the two formats give different chats.
std::string imported_chat_id(ExportFormat format, std::string_view source_id) {
  std::string key(format_name(format));
  key += ':';
  key += source_id;
  const std::string hex = common::sha256_hex(key);
  // Uses the first 32 of the digest's 64 hex digits, grouped 8-4-4-4-12 in the layout of a UUID.
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
         hex.substr(20, 12);
}

ImportedChat make_imported_chat(ExportFormat format, std::string source_id, std::string_view title,
                                std::vector<ImportedMessage> messages, std::optional<std::uint64_t> created,
                                std::optional<std::uint64_t> updated, bool archived) {
  ImportedChat chat;
  chat.format = format;
  chat.archived = archived;
  chat.conversation.id = imported_chat_id(format, source_id);
  const std::string_view trimmed = common::trim_unicode_whitespace(title);
  // A title of just white space counts as none, and the name is then taken from the messages.
  chat.conversation.name = trimmed.empty() ? name_from_messages(messages) : std::string(cut_at_character(trimmed, kNameBytes));
  chat.conversation.model = records::gemini_model::kFlashLite;
  chat.conversation.thinking = records::thinking_level::kMinimal;
  // The time of the last message that has one, searched from the end, since messages may lack it.
  const auto last_time = [&]() -> std::optional<std::uint64_t> {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
      if (it->time) return it->time;
    }
    return std::nullopt;
  }();
  // The first known of: the export's update time, the last message's time, the creation time, and
  // 0.
  const std::uint64_t updated_ms = updated.value_or(last_time.value_or(created.value_or(0)));
  // Copies source_id, so it must come before the move below.
  chat.marks = json{{"archived", archived},
                    {"imported_from", {{"format", format_name(format)}, {"id", source_id}}},
                    {"kind", "chat"},
                    {"pinned", false},
                    {"updated", updated_ms},
                    {"workspace_started", false}};
  // An unknown creation time is left out, unlike `updated`, which falls back to 0.
  if (created) chat.marks["created"] = *created;
  chat.source_id = std::move(source_id);
  records::ConversationMessages::List list;
  list.reserve(messages.size());
  for (const ImportedMessage& message : messages) list.push_back(message.stored());
  chat.conversation.messages = std::move(list);
  return chat;
}

}  // namespace kavro::history_import
