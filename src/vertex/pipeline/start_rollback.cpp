#include "vertex/pipeline/start_rollback.hpp"

#include <algorithm>

#include "vertex/connection/store_data.hpp"

namespace kavro::vertex::pipeline {

StartRollback::StartRollback(const VertexStore& store, const records::Conversation& chat, const std::string& id)
    : id_(id), name_(chat.name), model_(chat.model), thinking_(chat.thinking) {
  const auto marks = store.data.chat_metadata.find(id);
  if (marks != store.data.chat_metadata.end()) marks_ = marks->second;
}

void StartRollback::removed(const records::Conversation& chat, records::JsonTextValue message) {
  removed_at_ = chat.messages.size();
  removed_message_ = std::move(message);
}

void StartRollback::appended(const records::Conversation& chat) {
  appended_at_ = chat.messages.size() - 1;
  appended_message_ = chat.messages.back();
}

std::unexpected<std::string> StartRollback::undo(VertexStore& store, std::string error) {
  if (records::Conversation* chat = find_conversation(store.data, id_)) {
    records::ConversationMessages& messages = chat->messages;
    if (appended_message_ && appended_at_ < messages.size() && messages[appended_at_] == *appended_message_) {
      messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(appended_at_));
    }
    if (removed_message_) {
      const std::size_t at = std::min(removed_at_, messages.size());
      messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(at), std::move(*removed_message_));
      removed_message_.reset();
    }
    chat->name = name_;
    chat->model = model_;
    chat->thinking = thinking_;
  }
  if (marks_) {
    store.data.chat_metadata[id_] = *marks_;
  } else {
    store.data.chat_metadata.erase(id_);
  }
  return std::unexpected(std::move(error));
}

}  // namespace kavro::vertex::pipeline
