#pragma once
// What a search of the chats answers: the chats whose names hold every word of the query, and the
// messages that do, each with a short piece of its text around the first match.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/conversation_versions.hpp"
#include "records/record.hpp"

namespace kavro::vertex::search {

// A stretch of a snippet: as the message has it, marked where a word of the query matched.
struct SnippetPart {
  std::string text;
  bool marked = false;
};
const records::RecordTable& record_table(std::type_identity<SnippetPart>);

struct FoundMessage {
  std::string chat;                   // the conversation's id
  std::string name;                   // the conversation's name
  bool archived = false;              // the conversation is archived
  std::uint64_t index = 0;            // the message's place in the conversation
  std::optional<std::uint64_t> time;  // when it was written (ms since the epoch), when known
  std::vector<SnippetPart> snippet;   // about 140 characters around the first match, on one line
  std::vector<std::string> marks;     // the message's stretches that matched, each once, as written
  // For a message in a version set aside: the versions to choose, in order, to show it (`index` is
  // its place once they are chosen). Absent for a message of the path shown.
  std::optional<std::vector<records::VersionChoice>> versions;
};
const records::RecordTable& record_table(std::type_identity<FoundMessage>);

struct SearchResults {
  std::vector<std::string> chats;       // ids of the chats whose names hold every word, in the store's order
  std::vector<FoundMessage> messages;   // newest chat first, and in each chat its newest message first
  bool more = false;                    // more messages hold the words beyond these
};
const records::RecordTable& record_table(std::type_identity<SearchResults>);

}  // namespace kavro::vertex::search
