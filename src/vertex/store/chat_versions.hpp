#pragma once
// The operations on a chat's versions (records/conversation_versions.hpp): setting the path from a
// message on aside to run that turn again, and choosing another version of a turn. Pure functions
// on one conversation; the store's lock, the save and the rollback are the caller's. A refusal
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "records/conversation.hpp"

namespace kavro::vertex {

inline constexpr std::string_view kChatAnswering = "Ya hay una respuesta en curso en este chat";
inline constexpr std::string_view kMessageGone = "Ese mensaje ya no está en este chat";
inline constexpr std::string_view kVersionMissing = "Esa versión no existe";

// What set_aside did with the path from the message on.
enum class SetAside : std::uint8_t {
  kept,     // it became a version of the fork at that message
  dropped,  // a failed answer with nothing after it (or no answer at all): a retry replaces it
};

// Sets messages[at..] aside, with the forks past `at`, as a tail of the fork at `at` (made when
// there is none), and numbers the version about to be made there as the fork's newest, shown. When
// the chat's compaction covered a message past `at`, the tail keeps it and the chat goes back to
// no compaction. The path from `at` on is dropped instead of kept when it is only the person's
// message, or that and a failed answer, with no fork past `at`; the fork at `at`, if any, keeps
// its numbers (the retry takes the shown number). Error: kMessageGone when `at` is past the end.
std::expected<SetAside, std::string> set_aside(records::Conversation& chat, std::size_t at);

// Shows version `version` of the fork at `at` of the shown path: the path from `at` and the forks
// past it swap with that version's tail, each with its compaction (a chat whose compaction covered
// the path set aside and whose chosen tail kept none goes back to no compaction). Choosing the
// version shown changes nothing. Error: kVersionMissing for no fork at `at` or no such number.
std::expected<void, std::string> choose_version(records::Conversation& chat, std::uint64_t at, std::uint64_t version);

}  // namespace kavro::vertex
