#pragma once
// The chats' texts folded for search (common/search_fold.hpp), kept beside the conversation store
// so that a search folds only what changed since the last one: a chat's messages appended since
// are folded and added; a chat whose messages changed otherwise (their revision moved on) is
// folded again; a chat's versions set aside are folded again whenever they changed (their own
// revision moved on); a chat no longer in the store is dropped, with all its text. Never stored.
//
// Held in the store's state and guarded by its lock, like the rest of it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/search_fold.hpp"
#include "records/conversation.hpp"

namespace kavro::vertex {

// A run of messages' folded texts.
struct FoldedTexts {
  std::string text;                  // every message's folded text, back to back, each followed by '\n'
  std::vector<std::uint32_t> ends;   // where each message's text ends in `text` (its '\n')
  std::vector<std::uint64_t> times;  // each message's time (ms), 0 when it has none

  std::size_t messages() const { return ends.size(); }
  // Message `index`'s folded text.
  std::string_view message(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends[index - 1] + 1;
    return std::string_view(text).substr(begin, ends[index] - begin);
  }
  // The message whose text holds byte `at` of `text`.
  std::size_t message_at(std::size_t at) const;
};

// The folded texts of one tail of the chat's versions set aside (records/conversation_versions.hpp).
struct FoldedVersion {
  std::vector<records::VersionChoice> choices;  // the versions to choose, in order, to show it
  std::size_t first = 0;                        // the place of its first message on the path it is shown on
  FoldedTexts texts;                            // its own messages'
};

// One chat's folded texts: its shown path's, and every version set aside, nested ones included, in
// the order of their forks and numbers (a version before the ones inside it).
struct FoldedChat : FoldedTexts {
  std::uint64_t revision = 0;  // of the messages when folded
  std::string name;            // the chat's name as folded
  std::vector<FoldedVersion> versions;
  std::uint64_t versions_revision = 0;  // of the versions when folded
};

class FoldedChats {
 public:
  // Brings the folded texts in step with `conversations`; a chat is looked up by its id.
  void refresh(std::span<const records::Conversation> conversations);
  // Brings the folded texts of `conversations` in step, leaving the other chats' as they are: a
  // store folded a few chats at a time, between which its lock is left.
  void refresh_some(std::span<const records::Conversation> conversations);
  // The folded texts of `conversation` as refresh_some makes them, made apart from the store (on
  // another thread, with a folder of its own), to be put in with `add`.
  static FoldedChat fold(const records::Conversation& conversation, common::SearchFolder& folder);
  // Puts in chat `id`'s folded texts made by `fold`; refresh_some folds again whatever changed
  // since they were made.
  void add(std::string id, FoldedChat chat);
  // Drops every chat whose id is not among `conversations`.
  void keep_only(std::span<const records::Conversation> conversations);
  // The folded texts of chat `id`, or null when it was never folded or has gone.
  const FoldedChat* find(std::string_view id) const;
  std::size_t size() const { return chats_.size(); }

 private:
  // Brings `chat` in step with `conversation` (a chat just made when `fresh`).
  static void fold_into(const records::Conversation& conversation, FoldedChat& chat, bool fresh,
                        common::SearchFolder& folder);
  static void fold_messages(std::span<const records::JsonTextValue> messages, FoldedTexts& texts, std::size_t from,
                            common::SearchFolder& folder);
  static void fold_versions(std::span<const records::VersionFork> forks, std::vector<records::VersionChoice>& choices,
                            std::vector<FoldedVersion>& out, common::SearchFolder& folder);

  std::unordered_map<std::string, FoldedChat> chats_;
  common::SearchFolder folder_;
};

}  // namespace kavro::vertex
