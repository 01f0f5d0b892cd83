#pragma once
// Conversation: one chat of the conversation store, with its identity, name, model and
// thinking level, every message and the state of its compaction. The store writes its
// conversations as the member "conversations" of its state file and reads each element back
// with the reader below; one element that fails to read fails the whole store.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/conversation_messages.hpp"
#include "records/conversation_text_cache.hpp"
#include "records/conversation_versions.hpp"
#include "records/json_text_value.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"

namespace kavro::records {

struct Conversation {
  std::string id;                      // unique within the store; operations and missions name it
  std::string name;                    // shown for the chat
  std::optional<std::string> project;  // written as null when absent
  std::string model;                   // the model identifier in use
  std::string thinking;                // the thinking level in use
  ConversationMessages messages;       // oldest first; any JSON value (an object in practice), held as its text
  std::uint64_t compacted = 0;         // messages folded into `summary`
  std::string summary;                 // the compaction's summary text
  std::string summary_hash;            // the hash recorded with the summary
  std::uint64_t context_tokens = 0;
  std::uint64_t compaction_tokens = 0;
  // The versions set aside (conversation_versions.hpp); absent while every turn has one version,
  // and then not written at all.
  ChatVersions versions;
  // Not stored and not compared: the request history's text kept between turns, trusted at the
  // revision of `messages` it was written at (see conversation_text_cache.hpp).
  ConversationTextCache history_text;

  bool operator==(const Conversation&) const = default;
};
const RecordTable& record_table(std::type_identity<Conversation>);

// Appends the member `"conversations":[...]` of the store's text: "," first unless it is the
// store's first member, then every conversation in list order with its eleven keys in
// declared order (and `versions` after them when it holds a fork) ("conversations":[] for none). `enclosing_levels` counts the arrays and
// objects around the member (1: the store's own object). Fails, leaving `out` as it was, on
// text that is not UTF-8 ("text contains invalid UTF-8 characters") and on a message nested
// deeper than the reader accepts at its place in the store ("recursion limit exceeded"), so
// that a store is never written that could not be read back.
Status conversations_write_member(std::span<const Conversation> conversations, std::string& out,
                                  bool first_member = false, int enclosing_levels = 1);

// Appends one conversation's compact object; the same failures.
Status conversation_write_json(const Conversation& conversation, std::string& out, int enclosing_levels = 0);
// The conversation as a JSON object value (its keys therefore in byte order).
std::expected<nlohmann::json, std::string> conversation_to_json_value(const Conversation& conversation);

// Reads the object form (keys in any order, undeclared keys skipped) or the array form: the
// first six fields by position (`project` as null when absent), the last five optional from
// the end, no twelfth element. The form of `versions` against the messages is checked apart
// (settle_conversation_versions), as a part of a chat read from the change log lacks its first
// messages.
std::expected<Conversation, std::string> conversation_from_json_text(std::string_view text,
                                                                     int enclosing_levels = 0);
std::expected<Conversation, std::string> conversation_from_json_value(const nlohmann::json& value);
std::expected<Conversation, std::string> conversation_from_json_value(nlohmann::json&& value);

}  // namespace kavro::records
