#pragma once
// What the disk holds of the conversation store as of the last save prepared, and the record of
// what a save changed since (the records of gateway-r7.changes, store_log.hpp): the settings
// when they changed; the schedule entries when they changed; the activity records appended; the chat marks
// set or gone; the chats' order when chats came or went; and for each chat changed, its fields and
// its messages from the first one that changed (the ones before it are kept). A chat's messages
// are looked into only when their revision, status changes or count moved, and its versions set
// aside only when their revision moved, so a save costs what changed, not the whole history.
//
// Record payload: parts, each "<tag> <bytes>[ <kept messages>]\n<bytes>\n": "s" settings, "h"
// schedule entries, "a" activity, "m" marks, "o" order, "t" the new statuses of one chat's messages
// whose status alone changed ({"id", "statuses": [[index, status], ...]}: a turn's end marking the
// person's message complete does not write that message again), "c" one chat (its stored object,
// its versions set aside included, with only the messages after the kept ones). A chat's change is
// in one record, so a kill leaves the whole change before it or after it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vertex/store/store_data.hpp"

namespace kavro::vertex {

struct WrittenChat {
  std::uint64_t revision = 0;        // of its messages, when written
  std::uint64_t status_changes = 0;  // of its messages, when written
  std::vector<std::uint64_t> messages;  // each written message's digest
  Conversation fields;               // the chat as written, without its messages and versions
  std::uint64_t versions_revision = 0;  // of its versions set aside, when written
  std::uint64_t versions_digest = 0;    // of their text as written; 0 for none
};

struct WrittenStore {
  std::string settings;  // the text of the settings part
  std::unordered_map<std::string, WrittenChat> chats;
  std::vector<std::string> order;
  std::unordered_map<std::string, JsonValue> marks;
  std::vector<JsonValue> schedules;
  std::vector<JsonValue> activity;
};

// The chat without its messages: every other field as it is.
Conversation chat_fields(const Conversation& chat);
// The chat without its messages and its versions set aside: what the record of what was written
// keeps (their revision and digest stand for the versions) and what a chat list's row needs.
Conversation chat_fields_without_versions(const Conversation& chat);

// What the disk holds once `data` is written whole.
WrittenStore written_store_of(const Data& data);

// For each chat a save changed: how many of its first messages the save kept as they were.
using KeptMessages = std::unordered_map<std::string, std::uint64_t>;

// The record of what `data` changed since `written`, which is brought up to `data`; empty when
// nothing changed. Fails on text the store cannot write ("Error al serializar historial" is the
// caller's), leaving `written` unusable. `kept`, when given, gets each changed chat's kept count.
std::expected<std::string, std::string> store_delta(WrittenStore& written, const Data& data, KeptMessages* kept = nullptr);

// Replays records on a store read from its base.
class StoreReplay {
 public:
  explicit StoreReplay(Data& data) : data_(data) {}
  // Fails on a record that is not of the form above or names a chat the store does not hold.
  std::expected<void, std::string> apply(std::string_view payload);

 private:
  Conversation* chat(const std::string& id);
  Data& data_;
  std::unordered_map<std::string, std::size_t> places_;
  bool places_known_ = false;
};

}  // namespace kavro::vertex
