/*
 * Folds chats' texts for search and reuses earlier work by comparing revisions. Both refresh and
 * fold lead to fold_into, which decides whether a chat can be extended or must start over, then
 * has fold_messages and fold_versions append the texts. The static functions work only on the chat
 * and folder passed in, so fold touches neither `chats_` nor `folder_`, and its result enters the
 * map through add.
 */
#include "vertex/store/folded_chats.hpp"

#include <algorithm>
#include <unordered_set>

#include "vertex/store/message_search_text.hpp"

namespace kavro::vertex {

std::size_t FoldedTexts::message_at(std::size_t at) const {
  // Finds the first end not below `at`. With texts "ab" and "cde" the ends are 2 and 6: byte 2,
  // the line break, still gives message 0, and byte 3 gives message 1.
  return static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), at) - ends.begin());
}

void FoldedChats::fold_messages(std::span<const records::JsonTextValue> messages, FoldedTexts& texts,
                                std::size_t from, common::SearchFolder& folder) {
  texts.ends.reserve(messages.size());
  texts.times.reserve(messages.size());
  for (std::size_t i = from; i < messages.size(); ++i) {
    const MessageSearchText shown = message_search_text(messages[i]);
    folder.fold(shown.text, texts.text);
    // A line break never starts a word: a word found runs within one message.
    texts.text.push_back('\n');
    texts.ends.push_back(static_cast<std::uint32_t>(texts.text.size() - 1));
    texts.times.push_back(shown.time.value_or(0));
  }
}

void FoldedChats::fold_versions(std::span<const records::VersionFork> forks,
                                std::vector<records::VersionChoice>& choices, std::vector<FoldedVersion>& out,
                                common::SearchFolder& folder) {
  for (const records::VersionFork& fork : forks) {
    for (const records::VersionTail& tail : fork.set_aside) {
      // `choices` is one shared path, pushed before going deeper and popped after, and each
      // version copies it as it stands. Version 1 at 2 holding version 3 at 5 gives {2,1}, then
      // {2,1},{5,3}.
      choices.push_back({fork.at, tail.version});
      FoldedVersion& version = out.emplace_back(FoldedVersion{choices, static_cast<std::size_t>(fork.at), {}});
      fold_messages(tail.messages, version.texts, 0, folder);
      // This call may grow `out` and move its elements, so `version` must not be used after it.
      fold_versions(tail.forks, choices, out, folder);
      choices.pop_back();
    }
  }
}

void FoldedChats::refresh(std::span<const records::Conversation> conversations) {
  keep_only(conversations);
  refresh_some(conversations);
}

void FoldedChats::refresh_some(std::span<const records::Conversation> conversations) {
  for (const auto& conversation : conversations) {
    auto [entry, added] = chats_.try_emplace(conversation.id);
    fold_into(conversation, entry->second, added, folder_);
  }
}

FoldedChat FoldedChats::fold(const records::Conversation& conversation, common::SearchFolder& folder) {
  FoldedChat chat;
  fold_into(conversation, chat, true, folder);
  return chat;
}

void FoldedChats::add(std::string id, FoldedChat chat) { chats_.insert_or_assign(std::move(id), std::move(chat)); }

void FoldedChats::fold_into(const records::Conversation& conversation, FoldedChat& chat, bool fresh,
                            common::SearchFolder& folder) {
  const std::size_t count = conversation.messages.size();
  // Same revision and no fewer messages means messages were only added: with 3 folded and 5
  // present, only indexes 3 and 4 are folded.
  const bool appended = !fresh && chat.revision == conversation.messages.revision() && chat.messages() <= count;
  if (!appended) {
    // This empties the versions too, which is why the next condition also tests `appended`.
    chat = FoldedChat();
    chat.revision = conversation.messages.revision();
  }
  if (!appended || chat.versions_revision != conversation.versions.revision()) {
    chat.versions.clear();
    chat.versions_revision = conversation.versions.revision();
    if (conversation.versions) {
      std::vector<records::VersionChoice> choices;
      fold_versions(conversation.versions->forks, choices, chat.versions, folder);
    }
  }
  chat.name.clear();
  // No revision covers the name, so it is folded every time, and cleared first because the folder
  // appends.
  folder.fold(conversation.name, chat.name);
  fold_messages(std::span(conversation.messages.begin(), conversation.messages.end()), chat, chat.messages(), folder);
}

void FoldedChats::keep_only(std::span<const records::Conversation> conversations) {
  if (chats_.empty()) return;
  // The views point into the ids of `conversations`, which outlive this set.
  std::unordered_set<std::string_view> ids;
  ids.reserve(conversations.size());
  for (const auto& conversation : conversations) ids.insert(conversation.id);
  std::erase_if(chats_, [&ids](const auto& entry) { return !ids.contains(entry.first); });
}

const FoldedChat* FoldedChats::find(std::string_view id) const {
  const auto found = chats_.find(std::string(id));
  return found == chats_.end() ? nullptr : &found->second;
}

}  // namespace kavro::vertex
