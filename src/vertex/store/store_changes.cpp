#include "vertex/store/store_changes.hpp"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "common/utf8.hpp"
#include "records/json_text_members.hpp"
#include "records/record_table.hpp"

namespace kavro::vertex {

const records::RecordTable& record_table(std::type_identity<StoreChanges>) {
  using namespace records;
  static const RecordTable table("StoreChanges", skip_undeclared, {
      required<&StoreChanges::revision>("revision"),
      required<&StoreChanges::whole>("whole"),
      required<&StoreChanges::version>("version"),
      required<&StoreChanges::consent>("consent"),
      required<&StoreChanges::principal>("principal"),
      required<&StoreChanges::project>("project"),
      required<&StoreChanges::retain>("retain"),
      required<&StoreChanges::selected>("selected"),
      required<&StoreChanges::conversations>("conversations"),
      required<&StoreChanges::tails>("tails"),
      required<&StoreChanges::rows>("rows"),
      required<&StoreChanges::chat_metadata>("chat_metadata"),
      required<&StoreChanges::removed>("removed"),
      required<&StoreChanges::order>("order"),
      required<&StoreChanges::schedules>("schedules"),
      required<&StoreChanges::activity>("activity"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<ChatRow>) {
  using namespace records;
  static const RecordTable table("ChatRow", skip_undeclared, {
      required<&ChatRow::count>("count"),
      required<&ChatRow::last>("last"),
  });
  return table;
}

std::expected<ReadScope, std::string> read_scope_of(std::optional<std::vector<std::string>> open, std::vector<std::string> load) {
  const auto fits = [](const std::vector<std::string>& ids) {
    return ids.size() <= kReadScopeMostChats && std::ranges::all_of(ids, [](const std::string& id) {
             return !id.empty() && id.size() <= kReadScopeLongestId;
           });
  };
  if ((open && !fits(*open)) || !fits(load)) return common::fail(kReadScopeInvalid);
  return ReadScope{.open = std::move(open), .load = std::move(load)};
}

void record_recent_change(HistoryWriter& writer, std::uint64_t number, const StoreChange& change,
                          std::optional<KeptMessages> kept) {
  writer.recent.push_back(RecentChange{number, change, std::move(kept)});
  while (writer.recent.size() > kRecentChangesKept) writer.recent.pop_front();
}

namespace {

// What the saves after a number changed together: the parts, and for each chat whose messages
// changed, how many of its first messages every one of those saves kept.
struct ChangedAfter {
  StoreChange change{.everything = false};
  KeptMessages kept{};
};

// What the saves after `since` changed together, or nothing when they are not all kept.
std::optional<ChangedAfter> changed_after(const HistoryWriter& writer, std::optional<std::uint64_t> since) {
  if (!since || *since > writer.serialised) return std::nullopt;
  ChangedAfter together;
  if (*since == writer.serialised) return together;
  if (writer.recent.empty() || writer.recent.front().number > *since + 1) return std::nullopt;
  for (const RecentChange& save : writer.recent) {
    if (save.number <= *since) continue;
    together.change.add(save.change);
    // A save that wrote the whole store says nothing of what it kept: its chats are given whole.
    const auto keep = [&](const std::string& id, std::uint64_t count) {
      const auto [at, added] = together.kept.emplace(id, count);
      if (!added) at->second = std::min(at->second, count);
    };
    if (save.kept) {
      for (const auto& [id, count] : *save.kept) keep(id, count);
    } else {
      for (const std::string& id : save.change.chats) keep(id, 0);
    }
  }
  if (together.change.everything) return std::nullopt;
  return together;
}

StoreChanges settings_of(const Data& data, std::uint64_t revision) {
  StoreChanges read;
  read.revision = revision;
  read.version = data.version;
  read.consent = data.consent;
  read.principal = data.principal;
  read.project = data.project;
  read.retain = data.retain;
  read.selected = data.selected;
  return read;
}

// The first 160 characters of a message's text, read from its stored text without keeping a tree.
std::optional<std::string> preview_of(const records::JsonTextValue& message) {
  constexpr std::size_t kPreviewCharacters = 160;
  const std::optional<std::string> said = records::held_string_member(message, "content");
  if (!said || said->empty()) return std::nullopt;
  return std::string(common::first_scalars(*said, kPreviewCharacters));
}

ChatRow row_of(const Conversation& chat) {
  ChatRow row{.count = chat.messages.size(), .last = std::nullopt};
  if (!chat.messages.empty()) row.last = preview_of(chat.messages[chat.messages.size() - 1]);
  return row;
}

// Which chats a read gives with their messages: all without `open`; else those open or to load
// (and in a whole read the store's selected chat).
class GivenWhole {
 public:
  GivenWhole(const ReadScope& scope, std::string_view selected, bool whole) : all_(!scope.open) {
    if (scope.open) open_.insert(scope.open->begin(), scope.open->end());
    load_.insert(scope.load.begin(), scope.load.end());
    if (whole && !selected.empty()) load_.insert(selected);
  }
  bool messages(std::string_view id) const { return all_ || open_.contains(id) || load_.contains(id); }
  // A chat the window does not hold the messages of: given whole when it changed.
  bool loaded(std::string_view id) const { return !all_ && load_.contains(id) && !open_.contains(id); }

 private:
  bool all_;
  std::unordered_set<std::string_view> open_;
  std::unordered_set<std::string_view> load_;
};

// A chat the window does not show: its fields and its row, without its messages or the versions
// set aside (read with the messages once the chat is opened).
void give_row(StoreChanges& read, const Conversation& chat) {
  read.conversations.emplace_back(chat_fields_without_versions(chat));
  read.rows.emplace(chat.id, row_of(chat));
}

}  // namespace

std::expected<StoreChanges, std::string> store_changes_since(const VertexStore& store, std::optional<std::uint64_t> since,
                                                             const ReadScope& scope) {
  const Data& data = store.data;
  StoreChanges read = settings_of(data, store.writer->serialised);
  const std::optional<ChangedAfter> changed = changed_after(*store.writer, since);
  const GivenWhole given_whole(scope, data.selected, !changed);
  if (!changed) {
    read.conversations.reserve(data.conversations.size());
    for (const Conversation& chat : data.conversations) {
      if (given_whole.messages(chat.id)) {
        read.conversations.push_back(chat);
      } else {
        give_row(read, chat);
      }
    }
    read.chat_metadata = data.chat_metadata;
    read.schedules = data.schedules;
    read.activity = data.activity;
    return read;
  }
  read.whole = false;
  std::unordered_set<std::string_view> present;
  for (const Conversation& chat : data.conversations) {
    const bool asked = given_whole.loaded(chat.id);
    if (!changed->change.chats.contains(chat.id) && !asked) continue;
    present.insert(chat.id);
    if (auto marks = data.chat_metadata.find(chat.id); marks != data.chat_metadata.end()) {
      read.chat_metadata.emplace(chat.id, marks->second);
    }
    if (!given_whole.messages(chat.id)) {
      give_row(read, chat);
      continue;
    }
    // The messages the window holds already are not given again: only those after the first one
    // a save since changed (none when only the chat's fields or marks changed).
    const auto kept = changed->kept.find(chat.id);
    const std::uint64_t from = kept == changed->kept.end() ? chat.messages.size() : kept->second;
    if (asked || from == 0 || from > chat.messages.size()) {
      read.conversations.push_back(chat);
    } else {
      Conversation& given = read.conversations.emplace_back(chat_fields(chat));
      records::ConversationMessages::List tail(chat.messages.begin() + static_cast<std::ptrdiff_t>(from), chat.messages.end());
      given.messages = std::move(tail);
      read.tails.emplace(chat.id, from);
    }
  }
  for (const std::string& id : changed->change.chats) {
    if (!present.contains(id)) read.removed.push_back(id);
  }
  if (changed->change.membership) {
    read.order.emplace();
    read.order->reserve(data.conversations.size());
    for (const Conversation& chat : data.conversations) read.order->push_back(chat.id);
  }
  return read;
}

std::expected<StoreChanges, std::string> vertex_changes(VertexState& state, std::optional<std::uint64_t> since,
                                                        const ReadScope& scope) {
  auto lock = state.lock();
  if (lock.poisoned()) return common::fail(kStateBusyText);
  if (lock->history_unreadable) return common::fail(kHistoryUnreadableNotice);
  return store_changes_since(*lock, since, scope);
}

}  // namespace kavro::vertex
