/*
 * Copies what a turn's start is about to change and writes it back when that start fails. The
 * constructor keeps the chat's texts and marks at once, while the recording methods add a message
 * or a path only when that step happens, so undo reverses just the steps recorded. Positions are
 * indexes into the messages at the moment of each call, so the calls must follow the changes in
 * order.
 */
#include "vertex/pipeline/start_rollback.hpp"

#include <algorithm>

#include "vertex/store/store_data.hpp"

namespace kavro::vertex::pipeline {

StartRollback::StartRollback(const VertexStore& store, const records::Conversation& chat, const std::string& id)
    : id_(id), name_(chat.name), model_(chat.model), thinking_(chat.thinking) {
  const auto marks = store.data.chat_metadata.find(id);
  // A chat without marks leaves `marks_` empty, and undo then erases the entry instead of
  // restoring one.
  if (marks != store.data.chat_metadata.end()) marks_ = marks->second;
}

void StartRollback::removed(const records::Conversation& chat, records::JsonTextValue message) {
  // The message is already off the end, so the size is its old index: of five messages, four
  // remain and it sat at 4.
  removed_at_ = chat.messages.size();
  removed_message_ = std::move(message);
}

void StartRollback::appended(const records::Conversation& chat) {
  appended_at_ = chat.messages.size() - 1;
  appended_message_ = chat.messages.back();
}

void StartRollback::setting_aside(const records::Conversation& chat, std::size_t at) {
  // The path must still be in the chat here, since it is copied from it; an `at` past the end
  // gives an empty path.
  const auto first = chat.messages.begin() + static_cast<std::ptrdiff_t>(std::min(at, chat.messages.size()));
  set_aside_ = SetAside{at, std::vector<records::JsonTextValue>(first, chat.messages.end()), chat.versions.get(),
                        {chat.compacted, chat.summary, chat.summary_hash, chat.context_tokens, chat.compaction_tokens}};
}

std::unexpected<std::string> StartRollback::undo(VertexStore& store, std::string error) {
  if (records::Conversation* chat = find_conversation(store.data, id_)) {
    records::ConversationMessages& messages = chat->messages;
    // This goes first, because an insert would shift the index. With the new message at 4 and a
    // steering note at 5, the erase moves the note to 4, and reinserting the old message at 4
    // pushes it back to 5. The comparison spares a different message found at that place.
    if (appended_message_ && appended_at_ < messages.size() && messages[appended_at_] == *appended_message_) {
      messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(appended_at_));
    }
    if (removed_message_) {
      const std::size_t at = std::min(removed_at_, messages.size());
      messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(at), std::move(*removed_message_));
      removed_message_.reset();
    }
    if (set_aside_) {
      // The messages set aside go back where they were, before any steering note sent meanwhile.
      const std::size_t at = std::min(set_aside_->at, messages.size());
      for (std::size_t i = 0; i < set_aside_->path.size(); ++i) {
        messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(at + i), std::move(set_aside_->path[i]));
      }
      chat->versions = std::move(set_aside_->versions);
      const records::VersionCompaction& compaction = set_aside_->compaction;
      chat->compacted = compaction.compacted;
      chat->summary = compaction.summary;
      chat->summary_hash = compaction.summary_hash;
      chat->context_tokens = compaction.context_tokens;
      chat->compaction_tokens = compaction.compaction_tokens;
      set_aside_.reset();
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
