#include "vertex/store/store_changes.hpp"

#include <algorithm>
#include <unordered_set>

#include "common/fail.hpp"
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
      required<&StoreChanges::chat_metadata>("chat_metadata"),
      required<&StoreChanges::removed>("removed"),
      required<&StoreChanges::order>("order"),
      required<&StoreChanges::schedules>("schedules"),
      required<&StoreChanges::activity>("activity"),
  });
  return table;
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

}  // namespace

std::expected<StoreChanges, std::string> store_changes_since(const VertexStore& store, std::optional<std::uint64_t> since) {
  const Data& data = store.data;
  StoreChanges read = settings_of(data, store.writer->serialised);
  const std::optional<ChangedAfter> changed = changed_after(*store.writer, since);
  if (!changed) {
    read.conversations = data.conversations;
    read.chat_metadata = data.chat_metadata;
    read.schedules = data.schedules;
    read.activity = data.activity;
    return read;
  }
  read.whole = false;
  std::unordered_set<std::string_view> present;
  for (const Conversation& chat : data.conversations) {
    if (!changed->change.chats.contains(chat.id)) continue;
    present.insert(chat.id);
    // The messages the window holds already are not given again: only those after the first one
    // a save since changed (none when only the chat's fields or marks changed).
    const auto kept = changed->kept.find(chat.id);
    const std::uint64_t from = kept == changed->kept.end() ? chat.messages.size() : kept->second;
    if (from == 0 || from > chat.messages.size()) {
      read.conversations.push_back(chat);
    } else {
      Conversation& given = read.conversations.emplace_back(chat_fields(chat));
      records::ConversationMessages::List tail(chat.messages.begin() + static_cast<std::ptrdiff_t>(from), chat.messages.end());
      given.messages = std::move(tail);
      read.tails.emplace(chat.id, from);
    }
    if (auto marks = data.chat_metadata.find(chat.id); marks != data.chat_metadata.end()) {
      read.chat_metadata.emplace(chat.id, marks->second);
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

std::expected<StoreChanges, std::string> vertex_changes(VertexState& state, std::optional<std::uint64_t> since) {
  auto lock = state.lock();
  if (lock.poisoned()) return common::fail(kStateBusyText);
  if (lock->history_unreadable) return common::fail(kHistoryUnreadableNotice);
  return store_changes_since(*lock, since);
}

}  // namespace kavro::vertex
