/*
 * Turns one conversation of a ChatGPT export into an imported chat. The source id is settled first
 * because image lookups depend on the chat id derived from it; then the message tree is built, and
 * its shown messages, versions and count go into the result.
 */
#include "history_import/chatgpt_chat.hpp"

#include <nlohmann/json.hpp>

#include "history_import/json_read.hpp"

#include "common/digest.hpp"
#include "history_import/chatgpt_tree.hpp"
#include "history_import/export_time.hpp"

namespace kavro::history_import {
namespace {

using nlohmann::json;

std::string source_id_of(const json& conversation, std::string_view element_text) {
  for (const char* key : {"conversation_id", "id"}) {
    const json& id = member(conversation, key);
    if (id.is_string() && !id.get_ref<const std::string&>().empty()) return id.get<std::string>();
  }
  // Without a usable id, the hash of the element's text serves, so importing identical text again
  // gives the same id.
  return "sha256:" + common::sha256_hex(element_text);
}

}  // namespace

bool is_chatgpt_conversation(const json& conversation) {
  return conversation.is_object() && member(conversation, "mapping").is_object();
}

ImportedChat chatgpt_chat(const json& conversation, std::string_view element_text, const ChatImageLookup& images) {
  std::string source_id = source_id_of(conversation, element_text);
  ImageLookup lookup;
  // Without an image callback the lookup stays empty. The chat id is computed here, before
  // source_id is moved into the chat below.
  if (images) {
    lookup = [&images, chat_id = imported_chat_id(ExportFormat::ChatGpt, source_id)](std::string_view file_id) {
      return images(chat_id, file_id);
    };
  }
  ChatTree tree = chatgpt_chat_tree(member(conversation, "mapping"), member(conversation, "current_node"), lookup);
  const json& title = member(conversation, "title");
  const json& archived = member(conversation, "is_archived");
  ImportedChat chat = make_imported_chat(ExportFormat::ChatGpt, std::move(source_id),
                                         title.is_string() ? title.get_ref<const std::string&>() : std::string_view(),
                                         std::move(tree.shown), seconds_to_ms(member(conversation, "create_time")),
                                         seconds_to_ms(member(conversation, "update_time")),
                                         archived.is_boolean() && archived.get<bool>());
  chat.versions = std::move(tree.versions);
  chat.messages = tree.messages;
  return chat;
}

}  // namespace kavro::history_import
