#include "vertex/store/folded_chats.hpp"

#include <algorithm>
#include <unordered_set>

#include "vertex/store/message_search_text.hpp"

namespace kavro::vertex {

std::size_t FoldedChat::message_at(std::size_t at) const {
  return static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), at) - ends.begin());
}

void FoldedChats::fold_messages(const records::Conversation& conversation, FoldedChat& chat, std::size_t from) {
  const auto& messages = conversation.messages;
  chat.ends.reserve(messages.size());
  chat.times.reserve(messages.size());
  for (std::size_t i = from; i < messages.size(); ++i) {
    const MessageSearchText shown = message_search_text(messages[i]);
    folder_.fold(shown.text, chat.text);
    // A line break never starts a word: a word found runs within one message.
    chat.text.push_back('\n');
    chat.ends.push_back(static_cast<std::uint32_t>(chat.text.size() - 1));
    chat.times.push_back(shown.time.value_or(0));
  }
}

void FoldedChats::refresh(std::span<const records::Conversation> conversations) {
  keep_only(conversations);
  refresh_some(conversations);
}

void FoldedChats::refresh_some(std::span<const records::Conversation> conversations) {
  for (const auto& conversation : conversations) {
    FoldedChat& chat = chats_[conversation.id];
    const std::size_t count = conversation.messages.size();
    const bool appended = chat.revision == conversation.messages.revision() && chat.messages() <= count;
    if (!appended) {
      chat = FoldedChat();
      chat.revision = conversation.messages.revision();
    }
    chat.name.clear();
    folder_.fold(conversation.name, chat.name);
    fold_messages(conversation, chat, chat.messages());
  }
}

void FoldedChats::keep_only(std::span<const records::Conversation> conversations) {
  if (chats_.empty()) return;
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
