#pragma once
// The rollback copy of a turn's start. What the start may change is its conversation's name,
// model and thinking level, its last message (a resent unfinished one removed, the new one
// appended), the chat's marks, and for a new version of an earlier turn the path from that turn
// on, the chat's versions and its compaction; keeping those puts the store back exactly as it was, without
// copying the whole history. Taken with the store's lock held, and undone with it held: at once
// when a step of the start fails, or after the lock was left when the start's save fails. By then
// other chats may have been added or removed and a steering message appended after the new one,
// so the undo finds the chat again by its id and the new message by its place.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "records/conversation.hpp"
#include "records/json_text_value.hpp"
#include "vertex/store/vertex_state.hpp"

namespace kavro::vertex::pipeline {

class StartRollback {
 public:
  // `id` names the chat and must outlive the copy.
  StartRollback(const VertexStore& store, const records::Conversation& chat, const std::string& id);
  StartRollback(const StartRollback&) = delete;
  StartRollback& operator=(const StartRollback&) = delete;

  // The resent unfinished message, just taken off the end of `chat`.
  void removed(const records::Conversation& chat, records::JsonTextValue message);
  // The turn's user message, just appended to `chat`.
  void appended(const records::Conversation& chat);
  // The path from `at` on, about to be set aside from `chat` for a new version of that turn.
  void setting_aside(const records::Conversation& chat, std::size_t at);

  // Puts the copy back; gives `error` as the turn's failure.
  std::unexpected<std::string> undo(VertexStore& store, std::string error);

 private:
  const std::string& id_;
  const std::string name_;
  const std::string model_;
  const std::string thinking_;
  std::optional<records::JsonValue> marks_;
  std::optional<records::JsonTextValue> removed_message_;
  std::size_t removed_at_ = 0;
  std::optional<records::JsonTextValue> appended_message_;
  std::size_t appended_at_ = 0;
  struct SetAside {
    std::size_t at = 0;
    std::vector<records::JsonTextValue> path;
    std::optional<records::ConversationVersions> versions;
    records::VersionCompaction compaction;
  };
  std::optional<SetAside> set_aside_;
};

}  // namespace kavro::vertex::pipeline
