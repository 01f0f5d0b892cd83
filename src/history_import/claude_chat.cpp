/*
 * Converts one conversation with a flat message list into a chat. claude_chat walks the list in
 * order and lets message_of split each entry into visible text and folded sections. Entries from
 * other senders, or with neither text nor sections, are dropped before the chat is built.
 */
#include "history_import/claude_chat.hpp"

#include <nlohmann/json.hpp>

#include "history_import/json_read.hpp"

#include "common/digest.hpp"
#include "history_import/export_time.hpp"

namespace kavro::history_import {
namespace {

using nlohmann::json;

// The type check comes first because get_ref throws on a value that is not a string.
std::optional<std::uint64_t> time_of(const json& value) {
  return value.is_string() ? iso_time_to_ms(value.get_ref<const std::string&>()) : std::nullopt;
}

json section(std::string_view kind, std::string_view title, std::string_view text) {
  return json{{"kind", kind}, {"text", text}, {"title", title}};
}

// A tool result's content: its text parts, or the value as JSON.
std::string tool_result_text(const json& part) {
  const json& content = member(part, "content");
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (content.is_array()) {
    for (const json& piece : content) {
      // Pieces without text are passed over and leave no blank gap.
      if (const std::string piece_text = text_of(member(piece, "text")); !piece_text.empty()) {
        if (!text.empty()) text += "\n\n";
        text += piece_text;
      }
    }
  }
  // Content without any text is kept as indented JSON rather than lost: an empty array becomes
  // "[]", while null stays empty. The replace handler keeps invalid UTF-8 from throwing.
  if (text.empty() && !content.is_null()) text = content.dump(2, ' ', false, json::error_handler_t::replace);
  return text;
}

ImportedMessage message_of(const json& source) {
  ImportedMessage message;
  // Any other sender counts as the answering side; claude_chat has already let through only the
  // two known ones.
  message.from_person = text_of(member(source, "sender")) == "human";
  message.time = time_of(member(source, "created_at"));
  const json& content = member(source, "content");
  // Records that a text part was present, even an empty one, since that alone rules out the
  // fallback to the message's own `text`.
  bool had_text_part = false;
  if (content.is_array()) {
    for (const json& part : content) {
      const std::string type = text_of(member(part, "type"));
      if (type == "text") {
        had_text_part = true;
        const std::string text = text_of(member(part, "text"));
        // The separator needs text on both sides: "a", "" and "b" join as "a", a blank line and
        // "b".
        if (!text.empty() && !message.content.empty()) message.content += "\n\n";
        message.content += text;
      } else if (type == "thinking") {
        message.folded.push_back(section(folded_kind::kThinking, "", text_of(member(part, "thinking"))));
      } else if (type == "tool_use") {
        const json& input = member(part, "input");
        // A null input gives an empty section instead of the word "null".
        message.folded.push_back(section(folded_kind::kToolUse, text_of(member(part, "name")),
                                         input.is_null() ? "" : input.dump(2, ' ', false, json::error_handler_t::replace)));
      } else if (type == "tool_result") {
        message.folded.push_back(section(folded_kind::kToolResult, text_of(member(part, "name")), tool_result_text(part)));
      }
    }
  }
  if (!had_text_part) message.content = text_of(member(source, "text"));
  if (const json& attachments = member(source, "attachments"); attachments.is_array()) {
    for (const json& attachment : attachments) {
      // Added even without a name or extracted text, so a message holding just an attachment is
      // not dropped as empty. A file, by contrast, needs a name.
      message.folded.push_back(section(folded_kind::kAttachment, text_of(member(attachment, "file_name")),
                                       text_of(member(attachment, "extracted_content"))));
    }
  }
  if (const json& files = member(source, "files"); files.is_array()) {
    for (const json& file : files) {
      if (const std::string name = text_of(member(file, "file_name")); !name.empty()) {
        message.folded.push_back(section(folded_kind::kFile, name, ""));
      }
    }
  }
  return message;
}

}  // namespace

bool is_claude_conversation(const json& conversation) {
  return conversation.is_object() && member(conversation, "chat_messages").is_array();
}

ImportedChat claude_chat(const json& conversation, std::string_view element_text) {
  std::vector<ImportedMessage> messages;
  // Expects a conversation that is_claude_conversation accepts. The reference points into it, so
  // nothing is copied here.
  const json& source = member(conversation, "chat_messages");
  messages.reserve(source.size());
  for (const json& item : source) {
    const std::string sender = text_of(member(item, "sender"));
    if (sender != "human" && sender != "assistant") continue;
    ImportedMessage message = message_of(item);
    if (message.content.empty() && message.folded.empty()) continue;
    messages.push_back(std::move(message));
  }
  std::string id = text_of(member(conversation, "uuid"));
  // The digest depends on the text alone: the same text gets the same id again, and a changed text
  // gets another.
  if (id.empty()) id = "sha256:" + common::sha256_hex(element_text);
  const std::string name = text_of(member(conversation, "name"));
  ImportedChat chat = make_imported_chat(ExportFormat::Claude, std::move(id), name, std::move(messages),
                                         time_of(member(conversation, "created_at")),
                                         time_of(member(conversation, "updated_at")), false);
  // Counted from the finished chat, since the local vector has been moved from.
  chat.messages = chat.conversation.messages.size();
  return chat;
}

}  // namespace kavro::history_import
