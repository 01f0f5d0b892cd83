#include "vertex/search/chat_search.hpp"

#include <algorithm>
#include <numeric>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/search_fold.hpp"
#include "vertex/store/chat_trash.hpp"
#include "vertex/store/message_search_text.hpp"
#include "vertex/search/message_marks.hpp"

namespace kavro::vertex::search {
namespace {

// What the chat list knows of a chat: archived or not, and the time it sorts by (its last
// change, else its place in the store, as the list's "Recientes" sorts).
struct ListedChat {
  std::size_t position = 0;
  bool archived = false;
  std::uint64_t sort_time = 0;
};

ListedChat listed_chat(const Data& data, std::size_t position) {
  ListedChat listed{.position = position, .sort_time = position};
  const auto meta = data.chat_metadata.find(data.conversations[position].id);
  if (meta == data.chat_metadata.end() || !meta->second->is_object()) return listed;
  const nlohmann::json& entry = *meta->second;
  const auto archived = entry.find("archived");
  listed.archived = archived != entry.end() && archived->is_boolean() && archived->get<bool>();
  const auto updated = entry.find("updated");
  if (updated != entry.end() && updated->is_number() && updated->get<double>() > 0) {
    listed.sort_time = static_cast<std::uint64_t>(updated->get<double>());
  }
  return listed;
}

// Newest first; equal times keep the later chat of the store first.
std::vector<ListedChat> chats_newest_first(const Data& data) {
  std::vector<ListedChat> chats;
  chats.reserve(data.conversations.size());
  for (std::size_t i = 0; i < data.conversations.size(); ++i) chats.push_back(listed_chat(data, i));
  std::stable_sort(chats.begin(), chats.end(), [](const ListedChat& a, const ListedChat& b) {
    return a.sort_time != b.sort_time ? a.sort_time > b.sort_time : a.position > b.position;
  });
  return chats;
}

// The messages of `texts` that hold every word, oldest first. The text is scanned for the longest
// word (the rarest, as a rule); each message where it starts a word is checked for the others.
std::vector<std::size_t> matching_messages(const FoldedTexts& texts, const std::vector<std::string>& words) {
  const auto scanned = std::max_element(words.begin(), words.end(),
                                        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  std::vector<std::size_t> found;
  std::size_t at = 0;
  while ((at = common::find_word(texts.text, *scanned, at)) != std::string_view::npos) {
    const std::size_t message = texts.message_at(at);
    const std::string_view text = texts.message(message);
    const bool all = std::all_of(words.begin(), words.end(), [&](const std::string& word) {
      return &word == &*scanned || common::find_word(text, word) != std::string_view::npos;
    });
    if (all) found.push_back(message);
    at = texts.ends[message] + 1;
  }
  return found;
}

// A message of a chat that holds every word: on the path shown (`version` null) or in a version
// set aside, at `index` of the path it is shown on.
struct Hit {
  const FoldedVersion* version = nullptr;
  std::size_t message = 0;  // in its own run of texts
  std::size_t index = 0;
};

// The chat's messages that hold every word: the path shown's, newest first, then (unless `shown_only`)
// each version set aside's, newest first. A message of a version that holds the same text at the
// same place as one already found (the person's message of an answer regenerated) is left out:
// the one found takes the person to the same words.
std::vector<Hit> chat_hits(const FoldedChat& chat, const std::vector<std::string>& words, bool shown_only) {
  std::vector<Hit> hits;
  std::set<std::pair<std::size_t, std::string_view>> seen;
  const auto add = [&](const FoldedTexts& texts, const FoldedVersion* version, std::size_t first) {
    const std::vector<std::size_t> found = matching_messages(texts, words);
    for (auto message = found.rbegin(); message != found.rend(); ++message) {
      const Hit hit{version, *message, first + *message};
      if (seen.emplace(hit.index, texts.message(hit.message)).second) hits.push_back(hit);
    }
  };
  add(chat, nullptr, 0);
  if (shown_only) return hits;
  for (const FoldedVersion& version : chat.versions) add(version.texts, &version, version.first);
  return hits;
}

// The tail of the chat's versions that `choices` lead to, or null when they lead nowhere.
const records::VersionTail* tail_of(const records::Conversation& conversation,
                                    std::span<const records::VersionChoice> choices) {
  if (!conversation.versions) return nullptr;
  const std::vector<records::VersionFork>* forks = &conversation.versions->forks;
  const records::VersionTail* tail = nullptr;
  for (const records::VersionChoice& choice : choices) {
    const auto fork = std::ranges::find(*forks, choice.at, &records::VersionFork::at);
    if (fork == forks->end()) return nullptr;
    const auto chosen = std::ranges::find(fork->set_aside, choice.version, &records::VersionTail::version);
    if (chosen == fork->set_aside.end()) return nullptr;
    tail = &*chosen;
    forks = &tail->forks;
  }
  return tail;
}

// The stored message of `hit`, or null when the versions no longer hold it.
const records::JsonTextValue* hit_message(const records::Conversation& conversation, const Hit& hit) {
  if (!hit.version) return hit.index < conversation.messages.size() ? &conversation.messages[hit.index] : nullptr;
  const records::VersionTail* tail = tail_of(conversation, hit.version->choices);
  return tail && hit.message < tail->messages.size() ? &tail->messages[hit.message] : nullptr;
}

FoundMessage found_message(const records::Conversation& conversation, const ListedChat& listed, const Hit& hit,
                           const records::JsonTextValue& message, const std::vector<std::string>& words,
                           common::SearchFolder& folder) {
  const MessageSearchText shown = message_search_text(message);
  MessageMarks marks = message_marks(shown.text, words, folder);
  FoundMessage found{.chat = conversation.id,
                     .name = conversation.name,
                     .archived = listed.archived,
                     .index = hit.index,
                     .time = shown.time,
                     .snippet = std::move(marks.snippet),
                     .marks = std::move(marks.marks)};
  if (hit.version) found.versions = hit.version->choices;
  return found;
}

}  // namespace

void fold_ahead_of_search(VertexState& state) {
  for (std::size_t from = 0;; from += kFoldedAheadPerLock) {
    auto store = state.lock();
    if (store.poisoned()) return;
    const std::span<const Conversation> chats = store->data.conversations;
    if (from >= chats.size()) return;
    store->folded.refresh_some(chats.subspan(from, std::min(kFoldedAheadPerLock, chats.size() - from)));
  }
}

std::expected<SearchResults, std::string> vertex_search(VertexState& state, const SearchRequest& request) {
  if (request.limit == 0 || request.limit > kMaxLimit) return std::unexpected(std::string(kLimitRefused));
  auto store = state.lock();
  if (store.poisoned()) return std::unexpected(std::string(kStateBusyText));
  const Data& data = store->data;
  if (request.chat && !find_conversation(store->data, *request.chat)) {
    return std::unexpected(std::string(kConversationMissing));
  }
  SearchResults results;
  const std::vector<std::string> words = common::search_words(request.query);
  if (words.empty()) return results;
  // Only the chats the search reaches are brought in step, newest first, as it reaches them: a
  // first search just after the start does not wait for every chat of years of history to be
  // folded (the start folds them meanwhile, a few at a time).
  store->folded.keep_only(data.conversations);
  common::SearchFolder folder;

  // A chat in the Papelera is found by no search.
  std::string name;
  for (const auto& conversation : data.conversations) {
    if (in_trash(data, conversation.id)) continue;
    name.clear();
    folder.fold(conversation.name, name);
    if (common::holds_every_word(name, words)) results.chats.push_back(conversation.id);
  }
  std::uint64_t passed = 0;
  for (const ListedChat& listed : chats_newest_first(data)) {
    const records::Conversation& conversation = data.conversations[listed.position];
    if (request.chat && conversation.id != *request.chat) continue;
    if (in_trash(data, conversation.id)) continue;
    store->folded.refresh_some(std::span(&conversation, 1));
    const FoldedChat* chat = store->folded.find(conversation.id);
    if (!chat) continue;
    for (const Hit& hit : chat_hits(*chat, words, request.chat.has_value())) {
      const records::JsonTextValue* message = hit_message(conversation, hit);
      if (!message) continue;
      if (passed < request.offset) {
        ++passed;
        continue;
      }
      if (results.messages.size() == request.limit) {
        results.more = true;
        return results;
      }
      results.messages.push_back(found_message(conversation, listed, hit, *message, words, folder));
    }
  }
  return results;
}

}  // namespace kavro::vertex::search
