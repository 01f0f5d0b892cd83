/*
 * Turns the difference between the store in memory and a WrittenStore into a record of tagged
 * parts, and replays such records on a store. store_delta compares settings, schedules, activity,
 * marks and order, then chat_parts goes through the chats; both bring the WrittenStore up to date
 * as they write. StoreReplay::apply takes the parts in the order they stand, so the two sides must
 * agree on tags, counts and order: the order part precedes the chats' parts because it creates the
 * entries those fill. Revisions and digests stand in for the messages, so a save compares without
 * a second copy of them.
 */
#include "vertex/store/store_written.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "records/json_text_members.hpp"
#include "records/json_writer.hpp"
#include "vertex/store/store_log.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// Free values stand two levels deep in the store (its object, then their list or map).
constexpr int kValueLevels = 2;
// A chat stands inside the store's object and its list of chats.
constexpr int kChatLevels = 2;

// Digests the text the message already holds when there is one, and otherwise writes the message
// out first. The writer starts at depth 4: the store's object, its list of chats, the chat, its
// list of messages. A message that cannot be written gives 0 rather than a failure.
std::uint64_t message_digest(const records::JsonTextValue& message) {
  if (const auto text = message.text()) return store_digest(*text);
  std::string out;
  records::JsonWriter writer(out, kChatLevels + 2);
  if (!message.write(writer)) return 0;
  return store_digest(out);
}


// Of the messages written, those whose status alone changed, each with its status: a list whose
// revision did not move since it was written was changed by appends and status changes alone
// (ConversationMessages), so a written message whose digest differs changed its status. None when
// one of them has no status text (the messages are then written again from the first changed).
std::vector<std::pair<std::size_t, std::string>> status_changes(const WrittenChat& was,
                                                                const records::ConversationMessages& messages,
                                                                const std::vector<std::uint64_t>& digests,
                                                                std::size_t first_changed) {
  std::vector<std::pair<std::size_t, std::string>> statuses;
  // An empty result also stands for "statuses cannot tell this change": the revision moved, the
  // list shrank, or no digests were taken. The caller then writes from the first changed message.
  if (messages.revision() != was.revision || messages.size() < was.messages.size() || digests.size() != messages.size()) {
    return statuses;
  }
  // Messages past the written ones are new and belong in the chat's own part, so the scan stops at
  // the old count. With 4 written, 5 now and only the digest at 2 different among the first 4, the
  // result is one pair: 2 and its status.
  for (std::size_t i = first_changed; i < was.messages.size(); ++i) {
    if (digests[i] == was.messages[i]) continue;
    std::optional<std::string> status = records::held_string_member(messages[i], "status");
    if (!status) return {};
    statuses.emplace_back(i, std::move(*status));
  }
  return statuses;
}

// The fields beside the messages and the versions (those have their own revisions and digests).
bool same_fields(const Conversation& a, const Conversation& b) {
  // Compares the same fields that chat_fields_without_versions copies. A field added there must be
  // added here too, or a change to it alone would not get the chat written.
  return a.id == b.id && a.name == b.name && a.project == b.project && a.model == b.model &&
         a.thinking == b.thinking && a.compacted == b.compacted && a.summary == b.summary &&
         a.summary_hash == b.summary_hash && a.context_tokens == b.context_tokens &&
         a.compaction_tokens == b.compaction_tokens;
}

// The digest of the chat's versions set aside as written; 0 for none (and for versions the store
// cannot write, which the save of the chat then refuses).
std::uint64_t versions_digest(const records::ChatVersions& versions) {
  if (!versions) return 0;
  std::string out;
  if (!records::write_json(*versions, out, {kChatLevels + 1})) return 0;
  return store_digest(out);
}

// The braces fill WrittenChat in the order its members are declared, so reordering that struct
// breaks this. The revisions are taken together with the digests they vouch for: a later save
// trusts the digests while the revisions stand still.
WrittenChat written_chat_of(const Conversation& chat) {
  WrittenChat written{chat.messages.revision(), chat.messages.status_changes(), {}, chat_fields_without_versions(chat),
                      chat.versions.revision(), versions_digest(chat.versions)};
  written.messages.reserve(chat.messages.size());
  for (const auto& message : chat.messages) written.messages.push_back(message_digest(message));
  return written;
}

// The byte count lets the reader find the end of a part without scanning, so the bytes may hold
// newlines themselves. With tag 'c', 120 bytes and extra "5", the header line is "c 120 5".
void add_part(std::string& out, char tag, std::string_view bytes, std::string_view extra = {}) {
  out += fmt::format("{} {}{}{}\n", tag, bytes.size(), extra.empty() ? "" : " ", extra);
  out.append(bytes);
  out.push_back('\n');
}

// `levels` is the depth at which the value is taken to stand, chosen so that the inner records are
// written at their depth in the store. A bare list of schedules starts at 1, so its entries are at
// 2; the activity's object starts at 0, its list is at 1 and the records are again at 2.
std::expected<std::string, std::string> part_text(const json& value, int levels) {
  std::string out;
  KAVRO_TRY(records::write_json_value(value, out, levels));
  return out;
}

json values_array(std::span<const JsonValue> values) {
  json array = json::array();
  for (const auto& value : values) array.push_back(*value);
  return array;
}

std::vector<std::string> chat_order(const Data& data) {
  std::vector<std::string> ids;
  ids.reserve(data.conversations.size());
  for (const auto& chat : data.conversations) ids.push_back(chat.id);
  return ids;
}

// The chats that came and went between two orders, or the whole new order when chats moved.
json order_change(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  const std::unordered_set<std::string_view> now(after.begin(), after.end());
  const std::unordered_set<std::string_view> then(before.begin(), before.end());
  json gone = json::array();
  std::vector<std::string_view> kept;
  // The kept ids stay in their old order, which the walk below compares the new order against.
  for (const auto& id : before) (now.contains(id) ? kept.push_back(id) : gone.push_back(id));
  json added = json::array();
  std::size_t at = 0;
  // Each insertion carries its index in the new order, and they come out ascending, so the replay
  // can insert them one by one. From [a, b, c] to [d, a, c], "del" is [b] and "ins" is [[0, d]]:
  // removing b leaves [a, c], and d at 0 gives the new order.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (!then.contains(after[i])) {
      added.push_back(json::array({i, after[i]}));
    } else if (at >= kept.size() || kept[at++] != after[i]) {
      // A kept id out of its old sequence means chats moved, which removals and insertions do not
      // express. From [a, b] to [b, a], the first kept id is a but b is found, so the full list is
      // written.
      return json{{"ids", after}};
    }
  }
  return json{{"del", std::move(gone)}, {"ins", std::move(added)}};
}

// How many of the last records of `after` are new: the rest is the end of `before`.
std::size_t appended_count(const std::vector<JsonValue>& before, const std::vector<JsonValue>& after) {
  // Tries the smallest number of new records first, comparing both lists from their ends. From [1,
  // 2, 3] to [2, 3, 4], 0 fails as 4 differs from 3; with 1 set aside, 3 and 2 match the end of
  // the old list, so one record is new. An overlap longer than the old list is skipped, since the
  // comparison would run past its start.
  for (std::size_t added = 0; added < after.size(); ++added) {
    const std::size_t kept = after.size() - added;
    if (kept > before.size()) continue;
    if (std::equal(after.rbegin() + static_cast<std::ptrdiff_t>(added), after.rend(), before.rbegin())) return added;
  }
  // Nothing overlaps: the whole new list is written, and its size makes the replay drop the old
  // records.
  return after.size();
}

// Writes the parts of the chats that changed and updates their WrittenChat entries along the way.
// A chat's statuses part comes before its own part, so the replay sets statuses on messages it
// already holds and then appends.
std::expected<void, std::string> chat_parts(WrittenStore& written, const Data& data, std::string& out,
                                           KeptMessages* kept_out) {
  std::unordered_set<std::string_view> present;
  std::string text;  // one chat's part, its buffer kept from chat to chat
  for (const auto& chat : data.conversations) {
    present.insert(chat.id);
    auto found = written.chats.find(chat.id);
    if (found == written.chats.end()) {
      WrittenChat fresh;
      // Any revision other than the current one would do: the difference makes the check below
      // take the digest of the versions. The blank record's empty id also differs from the chat's,
      // so a new chat without messages still gets a part.
      fresh.versions_revision = chat.versions.revision() + 1;  // not written yet: its versions are looked at
      found = written.chats.emplace(chat.id, std::move(fresh)).first;
    }
    WrittenChat& was = found->second;
    const auto& messages = chat.messages;
    // Assumes the written messages are all kept. If the revision and status changes stand still
    // and the list has not shrunk, this holds without looking at a message: 5 written and 7 now
    // means 2 were appended.
    std::size_t kept = was.messages.size();
    std::vector<std::uint64_t> digests;
    if (messages.revision() != was.revision || messages.status_changes() != was.status_changes ||
        messages.size() < kept) {
      digests.reserve(messages.size());
      // Something other than an append may have happened, so the messages are digested and `kept`
      // drops to the length of the common start. A list cut from 5 to 3 with nothing else changed
      // gives 3.
      for (const auto& message : messages) digests.push_back(message_digest(message));
      const auto common = std::min(kept, digests.size());
      kept = static_cast<std::size_t>(
          std::mismatch(was.messages.begin(), was.messages.begin() + static_cast<std::ptrdiff_t>(common),
                        digests.begin())
              .first -
          was.messages.begin());
    }
    // Messages written before whose status alone changed are written as their statuses: the chat's
    // part then holds only the messages appended.
    const auto statuses = status_changes(was, messages, digests, kept);
    // `kept` is the first message that differs, `written_from` the first one the chat's part
    // carries. With 4 written, 5 now and the status at 2 changed, `kept` is 2 and `written_from`
    // 4: the status goes in its own part and just the fifth message is written again.
    const std::size_t written_from = statuses.empty() ? kept : was.messages.size();
    bool fields_changed = !same_fields(was.fields, chat);
    // The versions are written out for a digest when their revision moved, and a moved revision
    // with the same digest does not count as a change.
    if (chat.versions.revision() != was.versions_revision) {
      const std::uint64_t digest = versions_digest(chat.versions);
      fields_changed = fields_changed || digest != was.versions_digest;
      was.versions_digest = digest;
      was.versions_revision = chat.versions.revision();
    }
    was.revision = messages.revision();
    was.status_changes = messages.status_changes();
    // Both counts are needed: a list that only lost its last messages has `kept` equal to its new
    // size, but not to the written one, and must still be written so that the replay cuts it.
    if (!fields_changed && kept == messages.size() && kept == was.messages.size()) continue;

    if (!statuses.empty()) {
      json changed = json::array();
      for (const auto& [at, status] : statuses) changed.push_back(json::array({at, status}));
      add_part(out, 't', KAVRO_TRY(part_text(json{{"id", chat.id}, {"statuses", std::move(changed)}}, kValueLevels - 1)));
    }
    // What a window reads again: the messages from the first one changed, statuses included.
    if (kept_out) (*kept_out)[chat.id] = kept;
    // The statuses part has said everything, so no chat part follows. The digests from `kept` on
    // are replaced, or the next save would find the same statuses changed again. They are filled
    // here, since status_changes gives pairs only when there is a digest for every message.
    if (!statuses.empty() && !fields_changed && written_from == messages.size()) {
      was.messages.resize(kept);
      for (std::size_t i = kept; i < messages.size(); ++i) was.messages.push_back(digests[i]);
      continue;
    }

    // The chat's fields with its messages from the first one changed: a chat written whole (a
    // new one, one changed from its first message) is written as it stands, not copied first.
    Conversation part = chat_fields_without_versions(chat);
    text.clear();
    if (written_from == 0) {
      KAVRO_TRY(records::conversation_write_json(chat, text, kChatLevels));
    } else {
      // The replay replaces the chat's fields with those of the part, so the versions go along
      // even when only messages were appended.
      part.versions = chat.versions;
      part.messages.reserve(messages.size() - written_from);
      for (std::size_t i = written_from; i < messages.size(); ++i) part.messages.push_back(messages[i]);
      KAVRO_TRY(records::conversation_write_json(part, text, kChatLevels));
      // `part` becomes the record of the written fields below, which holds neither messages nor
      // versions.
      part.messages = {};
      part.versions.reset();
    }
    add_part(out, 'c', text, std::to_string(written_from));

    was.fields = std::move(part);
    was.messages.resize(kept);
    for (std::size_t i = kept; i < messages.size(); ++i) {
      // No digests were taken when messages were merely appended, so the new ones are digested
      // now.
      was.messages.push_back(digests.empty() ? message_digest(messages[i]) : digests[i]);
    }
  }
  // Forgets the chats that are gone; one that comes back with the same id is then written whole.
  std::erase_if(written.chats, [&](const auto& entry) { return !present.contains(entry.first); });
  return {};
}

// The whole text must be the number: "12x" is refused because reading stops before the end, and a
// value beyond 64 bits is refused as well.
std::expected<std::uint64_t, std::string> parse_count(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::unexpected(std::string("número ilegible"));
  }
  return value;
}

// A member that is absent or of another kind comes back as one shared null, so callers test
// is_null() alone. The null is static because a reference to it is returned.
const json& replay_member(const json& object, const char* key, json::value_t kind) {
  static const json kMissing;
  const auto found = object.find(key);
  if (found == object.end() || found->type() != kind) return kMissing;
  return *found;
}

// The JSON object keeps its keys sorted, so equal settings give equal text and can be compared as
// strings. Text that cannot be written gives an empty string, which a settings object otherwise
// cannot be.
std::string settings_text(const Data& data) {
  const json settings{{"version", data.version},     {"consent", data.consent}, {"principal", data.principal},
                      {"project", data.project},     {"retain", data.retain},   {"selected", data.selected}};
  return part_text(settings, 0).value_or(std::string());
}

}  // namespace

Conversation chat_fields(const Conversation& chat) {
  Conversation fields = chat_fields_without_versions(chat);
  fields.versions = chat.versions;
  return fields;
}

// Copies field by field rather than the whole chat, which would bring its messages along.
// same_fields must cover the same fields.
Conversation chat_fields_without_versions(const Conversation& chat) {
  Conversation fields;
  fields.id = chat.id;
  fields.name = chat.name;
  fields.project = chat.project;
  fields.model = chat.model;
  fields.thinking = chat.thinking;
  fields.compacted = chat.compacted;
  fields.summary = chat.summary;
  fields.summary_hash = chat.summary_hash;
  fields.context_tokens = chat.context_tokens;
  fields.compaction_tokens = chat.compaction_tokens;
  return fields;
}

// Digests the messages of every chat, so it costs the whole history, unlike store_delta.
WrittenStore written_store_of(const Data& data) {
  WrittenStore written;
  written.settings = settings_text(data);
  written.chats.reserve(data.conversations.size());
  for (const auto& chat : data.conversations) written.chats.insert_or_assign(chat.id, written_chat_of(chat));
  written.order = chat_order(data);
  written.marks = data.chat_metadata;
  written.schedules = data.schedules;
  written.activity = data.activity;
  return written;
}

std::expected<std::string, std::string> store_delta(WrittenStore& written, const Data& data, KeptMessages* kept) {
  std::string out;
  const std::string text = settings_text(data);
  if (text.empty()) return std::unexpected(std::string(records::kTextNotUtf8));
  if (text != written.settings) {
    add_part(out, 's', text);
    written.settings = text;
  }

  if (written.schedules != data.schedules) {
    add_part(out, 'h', KAVRO_TRY(part_text(values_array(data.schedules), kValueLevels - 1)));
    written.schedules = data.schedules;
  }
  if (written.activity != data.activity) {
    // The part holds the new records and the final size. From [1, 2, 3] to [2, 3, 4] it is "add"
    // [4] and "size" 3: the replay appends 4 and then drops records from the front until 3 are
    // left.
    const std::size_t added = appended_count(written.activity, data.activity);
    const json change{{"add", values_array(std::span(data.activity).last(added))}, {"size", data.activity.size()}};
    add_part(out, 'a', KAVRO_TRY(part_text(change, kValueLevels - 2)));
    written.activity = data.activity;
  }
  if (written.marks != data.chat_metadata) {
    json set = json::object();
    json gone = json::array();
    for (const auto& [id, marks] : data.chat_metadata) {
      const auto found = written.marks.find(id);
      if (found == written.marks.end() || !(found->second == marks)) set[id] = *marks;
    }
    for (const auto& [id, marks] : written.marks) {
      if (!data.chat_metadata.contains(id)) gone.push_back(id);
    }
    add_part(out, 'm', KAVRO_TRY(part_text(json{{"set", std::move(set)}, {"del", std::move(gone)}}, kValueLevels - 2)));
    written.marks = data.chat_metadata;
  }
  auto order = chat_order(data);
  // Must stay ahead of chat_parts: the replay refuses a chat's part unless the chat is already in
  // the list, and for a new chat this part puts it there.
  if (order != written.order) {
    add_part(out, 'o', KAVRO_TRY(part_text(order_change(written.order, order), 0)));
    written.order = std::move(order);
  }
  KAVRO_TRY(chat_parts(written, data, out, kept));
  return out;
}

// The index of places is built on first use and kept across records until an order part changes
// the list. The pointer points into the list of conversations, so it must not be used after chats
// are inserted, removed or moved. Gives null for an unknown id.
Conversation* StoreReplay::chat(const std::string& id) {
  if (!places_known_) {
    places_.clear();
    for (std::size_t i = 0; i < data_.conversations.size(); ++i) places_.insert_or_assign(data_.conversations[i].id, i);
    places_known_ = true;
  }
  const auto found = places_.find(id);
  return found == places_.end() ? nullptr : &data_.conversations[found->second];
}

// Parts take effect one after another, and a refused one ends the replay with the earlier parts
// already applied.
std::expected<void, std::string> StoreReplay::apply(std::string_view payload) {
  const auto bad = [](std::string_view why) { return std::unexpected(fmt::format("cambio ilegible: {}", why)); };
  std::size_t at = 0;
  while (at < payload.size()) {
    const std::size_t line_end = payload.find('\n', at);
    if (line_end == std::string_view::npos || line_end - at < 3 || payload[at + 1] != ' ') return bad("parte");
    const char tag = payload[at];
    const std::string_view line = payload.substr(at + 2, line_end - at - 2);
    const std::size_t space = line.find(' ');
    // Without a space `space` is npos and the whole line is the length; the chat part is the one
    // that requires a second number.
    const auto length = parse_count(line.substr(0, space));
    if (!length || *length >= payload.size() - line_end || payload[line_end + 1 + *length] != '\n') return bad("longitud");
    const std::string_view bytes = payload.substr(line_end + 1, *length);
    // Steps over the header's newline, the bytes and the newline that closes them. For "s 2\n{}\n"
    // the header ends at 3 and the length is 2, so the next part would start at 7, the end of the
    // payload.
    at = line_end + 2 + *length;

    if (tag == 'c') {
      if (space == std::string_view::npos) return bad("chat");
      const auto kept = parse_count(line.substr(space + 1));
      auto part = records::conversation_from_json_text(bytes, kChatLevels);
      if (!kept || !part) return bad("chat");
      Conversation* chat = this->chat(part->id);
      if (chat == nullptr || *kept > chat->messages.size()) return bad("chat desconocido");
      // The part's messages are set aside and the held ones are moved into it, so that assigning
      // it replaces the other fields and leaves the held messages in place. With 5 held, a count
      // of 3 and 2 in the part, the last two are then cut and the part's two take their places.
      auto messages = std::move(part->messages);
      part->messages = std::move(chat->messages);
      *chat = std::move(*part);
      if (*kept < chat->messages.size()) {
        chat->messages.erase(chat->messages.begin() + static_cast<std::ptrdiff_t>(*kept), chat->messages.end());
      }
      for (const auto& message : messages) chat->messages.push_back(message);
      // Runs once the list of messages is complete, not on the part, which may hold just the last
      // of them.
      if (auto checked = records::settle_conversation_versions(*chat); !checked) return bad(checked.error());
      continue;
    }
    auto value = records::json_value_from_text(bytes);
    if (!value) return bad("valor");
    if (tag == 's') {
      if (!value->is_object()) return bad("ajustes");
      const json& version = replay_member(*value, "version", json::value_t::number_unsigned);
      const json& consent = replay_member(*value, "consent", json::value_t::boolean);
      const json& principal = replay_member(*value, "principal", json::value_t::string);
      const json& project = replay_member(*value, "project", json::value_t::string);
      const json& retain = replay_member(*value, "retain", json::value_t::boolean);
      const json& selected = replay_member(*value, "selected", json::value_t::string);
      // The six members are checked before the first is assigned, so a refused settings part
      // leaves the settings as they were. The version is read as 64 bits to refuse one that would
      // not fit in 32.
      if (version.is_null() || consent.is_null() || principal.is_null() || project.is_null() || retain.is_null() ||
          selected.is_null() || version.get<std::uint64_t>() > UINT32_MAX) {
        return bad("ajustes");
      }
      data_.version = version.get<std::uint32_t>();
      data_.consent = consent.get<bool>();
      data_.principal = principal.get<std::string>();
      data_.project = project.get<std::string>();
      data_.retain = retain.get<bool>();
      data_.selected = selected.get<std::string>();
    } else if (tag == 'h') {
      if (!value->is_array()) return bad("programaciones");
      data_.schedules.assign(value->begin(), value->end());
    } else if (tag == 'a') {
      // The two arms of the choice make a copy, and the reference keeps that copy alive to the end
      // of the block.
      const json& added = value->is_object() ? replay_member(*value, "add", json::value_t::array) : json();
      const json& size = value->is_object() ? replay_member(*value, "size", json::value_t::number_unsigned) : json();
      if (added.is_null() || size.is_null()) return bad("actividad");
      // Appends before trimming, because "size" counts the new records too; a size larger than the
      // list then held is refused.
      for (const auto& record : added) data_.activity.emplace_back(record);
      const auto keep = size.get<std::uint64_t>();
      if (keep > data_.activity.size()) return bad("actividad");
      data_.activity.erase(data_.activity.begin(),
                           data_.activity.begin() + static_cast<std::ptrdiff_t>(data_.activity.size() - keep));
    } else if (tag == 'm') {
      const json& set = value->is_object() ? replay_member(*value, "set", json::value_t::object) : json();
      const json& gone = value->is_object() ? replay_member(*value, "del", json::value_t::array) : json();
      if (set.is_null() || gone.is_null()) return bad("marcas");
      for (const auto& id : gone) {
        if (!id.is_string()) return bad("marcas");
        data_.chat_metadata.erase(id.get<std::string>());
      }
      for (const auto& [id, marks] : set.items()) data_.chat_metadata.insert_or_assign(id, JsonValue(marks));
    } else if (tag == 't') {
      const json& id = value->is_object() ? replay_member(*value, "id", json::value_t::string) : json();
      const json& statuses = value->is_object() ? replay_member(*value, "statuses", json::value_t::array) : json();
      if (id.is_null() || statuses.is_null()) return bad("estados");
      // The indexes refer to the messages held before this chat's own part, if one follows, adds
      // more.
      Conversation* chat = this->chat(id.get<std::string>());
      if (chat == nullptr) return bad("chat desconocido");
      for (const json& entry : statuses) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number_unsigned() || !entry[1].is_string() ||
            entry[0].get<std::uint64_t>() >= chat->messages.size()) {
          return bad("estados");
        }
        chat->messages.set_status_only(entry[0].get<std::size_t>(), entry[1].get_ref<const std::string&>());
      }
    } else if (tag == 'o') {
      if (!value->is_object()) return bad("orden");
      // Cleared before the list is touched, so the next lookup indexes the chats by their new
      // places.
      places_known_ = false;
      if (const json& ids = replay_member(*value, "ids", json::value_t::array); !ids.is_null()) {
        std::unordered_map<std::string, Conversation> chats;
        for (auto& chat : data_.conversations) chats.emplace(chat.id, std::move(chat));
        std::vector<Conversation> ordered;
        for (const auto& id : ids) {
          if (!id.is_string()) return bad("orden");
          auto found = chats.find(id.get<std::string>());
          if (found != chats.end()) {
            ordered.push_back(std::move(found->second));
          } else {
            // An id not held yet becomes a chat with nothing but its id, for its own part later in
            // the record to fill. Held chats missing from the list are dropped.
            ordered.emplace_back().id = id.get<std::string>();
          }
        }
        data_.conversations = std::move(ordered);
        continue;
      }
      const json& gone = replay_member(*value, "del", json::value_t::array);
      const json& added = replay_member(*value, "ins", json::value_t::array);
      if (gone.is_null() || added.is_null()) return bad("orden");
      std::unordered_set<std::string> removed;
      for (const auto& id : gone) {
        if (!id.is_string()) return bad("orden");
        removed.insert(id.get<std::string>());
      }
      // Removal comes first, as the insertion indexes count places in the list without the removed
      // chats.
      std::erase_if(data_.conversations, [&](const Conversation& chat) { return removed.contains(chat.id); });
      // Each insertion is checked against the list as it has grown so far, and an index equal to
      // its size appends. With [a] held, [[1, b], [2, c]] gives [a, b, c], while c first would be
      // refused.
      for (const auto& entry : added) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number_unsigned() || !entry[1].is_string() ||
            entry[0].get<std::uint64_t>() > data_.conversations.size()) {
          return bad("orden");
        }
        Conversation chat;
        chat.id = entry[1].get<std::string>();
        data_.conversations.insert(data_.conversations.begin() + entry[0].get<std::ptrdiff_t>(), std::move(chat));
      }
    } else {
      return bad("parte desconocida");
    }
  }
  return {};
}

}  // namespace kavro::vertex
