/*
 * Holds a chat's stay in the trash as a single time mark in its metadata entry, and every question
 * about the trash reads that mark, so there is no second list to keep in step. Moving and
 * restoring check first that the conversation exists and that the mark is absent or present, and
 * change data only after both checks, so a refusal leaves the store as it was. Removal needs no
 * mark: it drops whichever ids it is given.
 */
#include "vertex/store/chat_trash.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "records/enum.hpp"
#include "records/json_members.hpp"
#include "vertex/store/schedule_status.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
constexpr std::string_view kNoConversation = "Conversación inexistente";

const json* marks_of(const Data& data, std::string_view id) {
  const auto found = data.chat_metadata.find(std::string(id));
  // An entry that is not an object counts as no marks, so such a chat is outside the trash.
  if (found == data.chat_metadata.end() || !found->second->is_object()) return nullptr;
  return &*found->second;
}

// The chat's marks as an object to change; an absent or odd entry becomes the marks of a plain chat.
json& editable_marks(Data& data, const std::string& id) {
  json& entry = data.chat_metadata[id].mutable_value();
  if (!entry.is_object()) entry = json{{"archived", false}, {"kind", "chat"}, {"pinned", false}};
  return entry;
}

bool schedule_of(const json& entry, std::string_view chat) { return records::text_is(records::member(entry, "chat"), chat); }

}  // namespace

std::optional<std::uint64_t> trashed_at(const Data& data, std::string_view id) {
  const json* marks = marks_of(data, id);
  if (marks == nullptr) return std::nullopt;
  // A time read from the file is unsigned; one set in memory may be a signed integer.
  return records::non_negative_integer(records::member(*marks, kTrashedAtKey));
}

bool in_trash(const Data& data, std::string_view id) { return trashed_at(data, id).has_value(); }

std::vector<std::string> trashed_chats(const Data& data) {
  std::vector<std::string> ids;
  for (const auto& conversation : data.conversations) {
    if (in_trash(data, conversation.id)) ids.push_back(conversation.id);
  }
  return ids;
}

std::vector<std::string> trashed_long_ago(const Data& data, std::uint64_t now) {
  std::vector<std::string> ids;
  for (const auto& conversation : data.conversations) {
    const auto since = trashed_at(data, conversation.id);
    // The first comparison guards the unsigned subtraction: with `now` 1000 and a mark of 1500,
    // the difference would wrap to a huge number and the chat would pass as long expired.
    if (since && now >= *since && now - *since >= kTrashKeptMs) ids.push_back(conversation.id);
  }
  return ids;
}

std::expected<void, std::string> move_to_trash(Data& data, std::string_view id, std::uint64_t now) {
  if (find_conversation(data, id) == nullptr) return common::fail(kNoConversation);
  if (in_trash(data, id)) return common::fail(kAlreadyInTrash);
  json& marks = editable_marks(data, std::string(id));
  marks[kTrashedAtKey] = now;
  marks["updated"] = now;
  const std::string ready(records::enum_name(ScheduleStatus::READY));
  for (auto& held : data.schedules) {
    if (!schedule_of(*held, id)) continue;
    const auto status = held->find("status");
    // Only READY becomes PAUSED; an entry with no status, or with another such as RUNNING or
    // FAILED, keeps what it has.
    if (status == held->end() || *status != ready) continue;
    held.mutable_value()["status"] = records::enum_name(ScheduleStatus::PAUSED);
  }
  if (data.selected == id) data.selected.clear();
  return {};
}

std::expected<void, std::string> restore_from_trash(Data& data, std::string_view id, std::uint64_t now) {
  if (find_conversation(data, id) == nullptr) return common::fail(kNoConversation);
  if (!in_trash(data, id)) return common::fail(kNotInTrash);
  json& marks = editable_marks(data, std::string(id));
  // The key itself goes, since trashed_at takes a number found there as the time of trashing.
  marks.erase(kTrashedAtKey);
  marks["updated"] = now;
  return {};
}

void remove_chats(Data& data, const std::vector<std::string>& ids) {
  // The set folds repeated ids into one and answers the lookups below.
  const std::set<std::string, std::less<>> gone(ids.begin(), ids.end());
  std::erase_if(data.conversations, [&](const Conversation& c) { return gone.contains(c.id); });
  std::erase_if(data.schedules, [&](const JsonValue& entry) {
    // A schedule is not keyed by chat, so its `chat` member is compared with each id in turn.
    return std::any_of(gone.begin(), gone.end(), [&](const std::string& id) { return schedule_of(*entry, id); });
  });
  for (const std::string& id : gone) data.chat_metadata.erase(id);
  if (gone.contains(data.selected)) data.selected.clear();
}

}  // namespace kavro::vertex
