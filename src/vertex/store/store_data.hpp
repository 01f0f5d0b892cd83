#pragma once
// The conversation store: the record `Data`, kept whole in memory and written whole to
// gateway-r7.json after each change.
//
// Stored form: compact JSON, the ten keys in declared order; each conversation with its eleven
// keys in declared order (and a twelfth, `versions`, when it holds versions set aside:
// records/conversation_versions.hpp); free JSON values (messages, schedule entries, chat marks, activity
// records) with their object keys in ascending byte order. Reading skips keys the records do not
// declare (they are gone after the next write), refuses a declared key given twice, a value of
// the wrong kind and nesting deeper than 127 levels; inside free values the later of two equal
// keys wins. The array form (fields by position) is read too, never written.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vertex/store/store_identity.hpp"
#include "records/conversation.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"

namespace kavro::vertex {

using records::Conversation;
using records::JsonValue;

inline constexpr std::uint32_t kStoreVersion = 6;

struct Data {
  std::vector<JsonValue> schedules;                         // schedule entries, oldest first
  std::unordered_map<std::string, JsonValue> chat_metadata;  // per-conversation marks by id
  std::uint32_t version = kStoreVersion;
  bool consent = false;          // the user accepted the cloud connection
  std::string principal;         // the account the store belongs to
  std::string project;           // the cloud project the store belongs to
  bool retain = true;            // whether conversations are written to the file
  std::string selected;          // the selected conversation's id, or empty
  std::vector<Conversation> conversations;
  std::vector<JsonValue> activity;  // oldest first; held at 1,000 by append_activity

  bool operator==(const Data&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Data>);

// The conversation with id `id`, or null.
Conversation* find_conversation(Data& data, std::string_view id);

// The store of a first start: empty, with the identity's two values.
Data default_data(const ConfiguredIdentity& identity);

// The stored JSON text. Fails (text unchanged) on text that is not UTF-8 or nesting the reader
// would refuse.
std::expected<std::string, std::string> store_to_json_text(const Data& data, std::size_t reserve = 4096);
// From this many bytes on, a stored text's chats are read on several threads
// (store_parallel_read.hpp): the same store, sooner.
inline constexpr std::size_t kStoreParallelReadFrom = std::size_t{4} << 20;

// Reads a whole stored text by the rules above; a chat whose `versions` break their form fails
// the whole read. `parallel_from`: see kStoreParallelReadFrom (tests give others).
std::expected<Data, std::string> store_from_json_text(std::string_view text,
                                                      std::size_t parallel_from = kStoreParallelReadFrom);

}  // namespace kavro::vertex
